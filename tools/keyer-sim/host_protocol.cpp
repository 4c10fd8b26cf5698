#include "tools/keyer-sim/host_protocol.h"

#include <array>

#include "tools/keyer-sim/byte_text.h"

namespace pelorin::keyersim {
namespace {

constexpr std::uint8_t BufferPointer = 0x16;

// Argument bytes of the command bytes 00 to 1F (00 is the admin command, counted apart).
constexpr std::array<std::uint8_t, 32> ArgumentCounts = {
    0, 1, 1, 1, 2, 3, 1, 0, 0, 1, 0, 1, 1, 1, 1, 15,  // 00 to 0F
    1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 2, 1, 1, 0, 0,   // 10 to 1F
};

constexpr std::array<std::string_view, 32> CommandNames = {
    "admin",
    "sidetone control",
    "speed",
    "weighting",
    "PTT lead-in and tail",
    "speed pot setup",
    "pause",
    "get speed pot",
    "backspace",
    "pin configuration",
    "clear buffer",
    "key immediate",
    "HSCW speed",
    "Farnsworth speed",
    "mode",
    "load defaults",
    "first extension",
    "key compensation",
    "paddle switchpoint",
    "null",
    "software paddle",
    "request status",
    "buffer pointer",
    "dit/dah ratio",
    "buffered PTT",
    "buffered key down",
    "buffered wait",
    "buffered merge letters",
    "buffered speed change",
    "buffered HSCW speed",
    "cancel buffered speed",
    "buffered no-op",
};

constexpr std::array<std::string_view, 16> AdminCommandNames = {
    "calibrate",    "reset",        "host open",   "host close",  "echo test",
    "paddle A2D",   "speed A2D",    "get values",  "reserved",    "get calibration",
    "set WK1 mode", "set WK2 mode", "dump EEPROM", "load EEPROM", "send standalone message",
    "load X1MODE",
};

}  // namespace

std::size_t argumentCount(std::uint8_t code, std::span<const std::uint8_t> received) {
    if (code >= ArgumentCounts.size()) return 0;
    if (code == BufferPointer && !received.empty() && received[0] >= 1 && received[0] <= 3) {
        return 2;
    }
    return ArgumentCounts[code];
}

std::size_t adminArgumentCount(std::uint8_t subCommand) {
    switch (subCommand) {
    case 0x00:  // calibrate
    case 0x04:  // echo test
    case 0x0E:  // send standalone message
    case 0x0F:  // load X1MODE
        return 1;
    case 0x0D:  // load EEPROM
        return 256;
    default: return 0;
    }
}

std::string_view commandName(std::uint8_t code) {
    return code < CommandNames.size() ? CommandNames[code] : std::string_view{};
}

std::string_view adminCommandName(std::uint8_t subCommand) {
    return subCommand < AdminCommandNames.size() ? AdminCommandNames[subCommand]
                                                 : std::string_view{};
}

std::size_t HostModeParser::Partial::missing() const {
    if (!haveCode) return 1;
    const std::size_t wanted = admin ? adminArgumentCount(code) : argumentCount(code, arguments);
    return wanted - arguments.size();
}

HostModeParser::Result HostModeParser::feed(std::uint8_t byte, bool hostMode) {
    if (partial_) {
        if (!partial_->haveCode) {
            partial_->code = byte;
            partial_->haveCode = true;
        } else {
            partial_->arguments.push_back(byte);
        }
        return completeIfReady();
    }
    if (byte == AdminCommand) {
        partial_ = Partial{.admin = true, .haveCode = false, .code = 0, .arguments = {}};
        return Waiting{};
    }
    if (!hostMode) return Ignored{byte};
    if (byte >= FirstTextByte) return Text{byte};
    partial_ = Partial{.admin = false, .haveCode = true, .code = byte, .arguments = {}};
    return completeIfReady();
}

HostModeParser::Result HostModeParser::completeIfReady() {
    if (partial_->missing() > 0) return Waiting{};
    Command command{partial_->admin, partial_->code, std::move(partial_->arguments)};
    partial_.reset();
    return command;
}

std::string HostModeParser::describeWaiting() const {
    if (!partial_) return {};
    if (!partial_->haveCode) return "00 (admin) waiting for its sub-command";
    std::string text = partial_->admin ? "00 " + hexByte(partial_->code) : hexByte(partial_->code);
    const std::string_view name = partial_->admin ? adminCommandName(partial_->code)
                                                  : commandName(partial_->code);
    if (!name.empty()) text += " (" + std::string(name) + ")";
    const std::size_t missing = partial_->missing();
    text +=
        " waiting for " + std::to_string(missing) + (missing == 1 ? " more byte" : " more bytes");
    return text;
}

}  // namespace pelorin::keyersim
