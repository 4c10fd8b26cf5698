/*
 * Maps a COM port name to a device in a Wine prefix for the lifetime of an object. The constructor
 * queries the registry, refuses a value it cannot attribute to an ended owner, sets its own,
 * records the owner and restarts the Wine server. The destructor queries again and deletes the
 * value only if it still names this device. Registry access goes through the injected command
 * runner, and its text output is parsed here.
 */
#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>

#include "tools/keyer-sim/port_mapping.h"

namespace pelorin::keyersim {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The four-iterator form also compares lengths, so COM1 does not match COM10. The casts matter
    // because tolower() is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Builds text for error messages only; the runner gets the arguments as a list. A space or
// backslash is enough to put an argument in quotes.
std::string quoted(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        const bool plain = std::all_of(argument.begin(), argument.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) ||
                   std::string_view("/._-").find(c) != std::string_view::npos;
        });
        text += plain ? argument : "'" + argument + "'";
    }
    return text;
}

}  // namespace

std::optional<std::string> registryValueInQueryOutput(std::string_view output,
                                                      std::string_view name) {
    // Lines of values read "    NAME    REG_SZ    DATA", the data running to the end of the line.
    std::istringstream lines{std::string(output)};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::string valueName, type;
        // A line with a single word, such as a key's path, has no type field and is passed over
        // here.
        if (!(fields >> valueName >> type) || !sameName(valueName, name) || type != "REG_SZ") {
            continue;
        }
        std::string data;
        // Reading to the end of the line keeps spaces inside the data. A value without data gives
        // an empty string, which callers still see as an existing value.
        std::getline(fields >> std::ws, data);
        while (!data.empty() && (data.back() == ' ' || data.back() == '\t')) data.pop_back();
        return data;
    }
    return std::nullopt;
}

WinePortMapping::WinePortMapping(CommandRunner run, std::filesystem::path prefix, int number,
                                 std::string device, ProcessTable processes)
    : run_(std::move(run)),
      prefix_(std::move(prefix)),
      name_("COM" + std::to_string(number)),
      device_(std::move(device)),
      processes_(std::move(processes)) {
    if (const std::optional<std::string> existing = currentValue()) {
        replaced_ = leftBehind(ownerPath(), *existing, processes_);
        if (!replaced_) {
            // Throwing from the constructor means that the destructor never runs, so the existing
            // value stays as it is.
            throw MappingError(
                name_ + " is already mapped in the Wine prefix, to " + *existing +
                "; keyer-sim does not replace it. Choose another number, or remove it if "
                "no program uses it: wine reg delete '" +
                std::string(WinePortsKey) + "' /v " + name_ + " /f");
        }
        // Wine would keep its link to the old terminal, whose name may be another's by now.
        removeWineLinkTo(replaced_->device);
    }
    // With /f, reg overwrites an existing value without asking, as happens when a left-behind
    // mapping is replaced.
    const std::vector<std::string> add = {"wine", "reg",   "add", std::string(WinePortsKey),
                                          "/v",   name_,   "/t",  "REG_SZ",
                                          "/d",   device_, "/f"};
    if (run_(add).exitStatus != 0) {
        throw MappingError("could not map " + name_ +
                           " in the Wine prefix; this failed: " + quoted(add));
    }
    // Recorded only after the value is set, so a failed add does not name this process as owner. A
    // failure here leaves the mapping usable and is only a warning.
    if (!writeOwnerRecord(ownerPath(), {processes_.self, device_})) {
        std::cerr << "keyer-sim: cannot write " << ownerPath().string()
                  << ": a later keyer-sim will not replace " << name_
                  << " should this one end without removing it\n";
    }
    // The next Wine process reads the ports from a fresh server; -w waits until the old one
    // has saved the registry and gone.
    run_({"wineserver", "-k"});
    run_({"wineserver", "-w"});
}

std::filesystem::path WinePortMapping::ownerPath() const {
    return prefix_ / ("keyer-sim-" + name_ + ".owner");
}

std::optional<std::string> WinePortMapping::currentValue() const {
    const CommandResult result =
        run_({"wine", "reg", "query", std::string(WinePortsKey), "/v", name_});
    // A failed query counts as no mapping: the constructor then goes on to add one, and the
    // destructor deletes nothing.
    if (result.exitStatus != 0) return std::nullopt;
    return registryValueInQueryOutput(result.output, name_);
}

// The link carries the port's name in lower case: COM5 gives dosdevices/com5 under the prefix.
std::filesystem::path WinePortMapping::wineLink() const {
    std::string lowerName = name_;
    for (char& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return prefix_ / "dosdevices" / lowerName;
}

void WinePortMapping::removeWineLinkTo(const std::string& device) const {
    std::error_code error;
    // A link to another device is left alone. Errors go into the code instead of being thrown,
    // which matters because the destructor calls this too.
    if (std::filesystem::read_symlink(wineLink(), error) == device && !error) {
        std::filesystem::remove(wineLink(), error);
    }
}

WinePortMapping::~WinePortMapping() {
    const std::optional<std::string> value = currentValue();
    if (value && *value != device_) {
        std::cerr << "keyer-sim: left " << name_ << " in the Wine prefix alone: it now names "
                  << *value << "\n";
    } else if (value) {
        // No server restart here: the program under test may still be running in the prefix.
        // The server saves the registry when it ends.
        run_({"wine", "reg", "delete", std::string(WinePortsKey), "/v", name_, "/f"});
    }
    // Done whatever the registry says, since the link is checked against this device on its own.
    removeWineLinkTo(device_);
    removeOwnerRecord(ownerPath(), processes_.self);
}

}  // namespace pelorin::keyersim
