#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ports/port_owner.h"

// The home of the native port link: homeFromPasswordDatabase, as the program finds it.
#include "ports/user_home_posix.h"

namespace pelorin::keyersim {

// Refusal or failure to make a mapping; the message says what to do.
class MappingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The native Linux build's port name: a link named COMn in `.config/pelorin-touch/ports/`
// of the home directory, pointing at the device, with its owner recorded beside it in
// COMn.owner (by which the program passes over a link that an ended keyer-sim left). Made when
// constructed; an existing entry of that name is never replaced, unless it is a link that a
// keyer-sim left behind (see leftBehind()). Removed when destroyed, with its record, but only while
// it still points at the device given here. An empty home (none in the password database) is
// refused.
class NativePortLink {
public:
    NativePortLink(const std::filesystem::path& home, int number, std::string device,
                   ProcessTable processes);
    ~NativePortLink();
    NativePortLink(const NativePortLink&) = delete;
    NativePortLink& operator=(const NativePortLink&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path ownerPath() const;
    // The keyer-sim whose link this one replaced, if any.
    const std::optional<OwnerRecord>& replaced() const { return replaced_; }

private:
    std::filesystem::path path_;
    std::string device_;
    ProcessTable processes_;
    std::optional<OwnerRecord> replaced_;
};

struct CommandResult {
    int exitStatus = -1;  // -1 when the command could not be run or did not exit normally
    std::string output;   // its standard output
};
using CommandRunner = std::function<CommandResult(const std::vector<std::string>& arguments)>;

// Runs a program found on PATH with the environment of this process; its standard error
// is discarded, its standard input is /dev/null.
CommandResult runCommand(const std::vector<std::string>& arguments);

// The value of `name` in the output of `wine reg query KEY /v NAME`, if it is there.
std::optional<std::string> registryValueInQueryOutput(std::string_view output,
                                                      std::string_view name);

inline constexpr std::string_view WinePortsKey = "HKLM\\Software\\Wine\\Ports";

// The Wine prefix that `wine` uses: WINEPREFIX, or .wine in the home directory (from HOME,
// else the password database), as Wine itself finds it.
std::filesystem::path winePrefixFromEnvironment();

// The Windows build's port name under Wine: the value COMn of HKLM\Software\Wine\Ports in
// the prefix, set with `wine reg` (which finds the prefix itself), with its owner recorded in
// the file keyer-sim-COMn.owner of the prefix. The prefix's Wine server is restarted
// (`wineserver -k`) so that the next Wine process reads the mapping. An existing value of that
// name is never replaced, unless a keyer-sim left it behind (see leftBehind()). When
// destroyed, the value is deleted, and so is the link dosdevices/comn that Wine made from it
// (Wine keeps that link after the value has gone, and the terminal's name may later belong to
// another terminal), each only while it still names the device given here; and so is the
// record while it is this process's.
class WinePortMapping {
public:
    WinePortMapping(CommandRunner run, std::filesystem::path prefix, int number, std::string device,
                    ProcessTable processes);
    ~WinePortMapping();
    WinePortMapping(const WinePortMapping&) = delete;
    WinePortMapping& operator=(const WinePortMapping&) = delete;

    const std::string& valueName() const { return name_; }
    const std::filesystem::path& prefix() const { return prefix_; }
    std::filesystem::path ownerPath() const;
    // The keyer-sim whose mapping this one replaced, if any.
    const std::optional<OwnerRecord>& replaced() const { return replaced_; }

private:
    std::optional<std::string> currentValue() const;
    std::filesystem::path wineLink() const;  // dosdevices/comn
    void removeWineLinkTo(const std::string& device) const;

    CommandRunner run_;
    std::filesystem::path prefix_;
    std::string name_;
    std::string device_;
    ProcessTable processes_;
    std::optional<OwnerRecord> replaced_;
};

}  // namespace pelorin::keyersim
