/*
 * Cuts a byte stream into commands and text, using two tables that give each command's name and
 * argument count. feed() keeps a begun command in partial_ between calls; completeIfReady() hands
 * it out and clears it once nothing is missing. The missing count is worked out afresh after each
 * byte, because an argument can itself lengthen the command. describeWaiting() reads the same
 * state and tables.
 */
#include "tools/keyer-sim/host_protocol.h"

#include <array>

#include "tools/keyer-sim/byte_text.h"

namespace pelorin::keyersim {
namespace {

// A row's index in the tables below is the byte it describes, so rows must stay in byte order
// without gaps.
struct CommandEntry {
    std::string_view name;  // in plain words, for the transcript
    std::size_t arguments;  // the argument bytes that follow
};

// The command bytes 00 to 1F (00 is the admin command, whose arguments are its
// sub-command's).
constexpr std::array<CommandEntry, 32> Commands = {{
    {"admin", 0},                   // 00
    {"sidetone control", 1},        // 01
    {"speed", 1},                   // 02
    {"weighting", 1},               // 03
    {"PTT lead-in and tail", 2},    // 04
    {"speed pot setup", 3},         // 05
    {"pause", 1},                   // 06
    {"get speed pot", 0},           // 07
    {"backspace", 0},               // 08
    {"pin configuration", 1},       // 09
    {"clear buffer", 0},            // 0A
    {"key immediate", 1},           // 0B
    {"HSCW speed", 1},              // 0C
    {"Farnsworth speed", 1},        // 0D
    {"mode", 1},                    // 0E
    {"load defaults", 15},          // 0F
    {"first extension", 1},         // 10
    {"key compensation", 1},        // 11
    {"paddle switchpoint", 1},      // 12
    {"null", 0},                    // 13
    {"software paddle", 1},         // 14
    {"request status", 0},          // 15
    {"buffer pointer", 1},          // 16, and 2 for its values 1 to 3
    {"dit/dah ratio", 1},           // 17
    {"buffered PTT", 1},            // 18
    {"buffered key down", 1},       // 19
    {"buffered wait", 1},           // 1A
    {"buffered merge letters", 2},  // 1B
    {"buffered speed change", 1},   // 1C
    {"buffered HSCW speed", 1},     // 1D
    {"cancel buffered speed", 0},   // 1E
    {"buffered no-op", 0},          // 1F
}};

// The admin sub-commands 00 to 0F; the others have neither a name nor arguments.
constexpr std::array<CommandEntry, 16> AdminCommands = {{
    {"calibrate", 1},                // 00
    {"reset", 0},                    // 01
    {"host open", 0},                // 02
    {"host close", 0},               // 03
    {"echo test", 1},                // 04
    {"paddle A2D", 0},               // 05
    {"speed A2D", 0},                // 06
    {"get values", 0},               // 07
    {"reserved", 0},                 // 08
    {"get calibration", 0},          // 09
    {"set mode 1", 0},               // 0A
    {"set mode 2", 0},               // 0B
    {"dump EEPROM", 0},              // 0C
    {"load EEPROM", 256},            // 0D
    {"send standalone message", 1},  // 0E
    {"load extension mode", 1},      // 0F
}};

}  // namespace

std::size_t argumentCount(std::uint8_t code, std::span<const std::uint8_t> received) {
    // Text bytes have no row; this also keeps the index below in range.
    if (code >= Commands.size()) return 0;
    // With nothing received, 16 asks for 1 byte. If that byte is 2, the count rises to 2 and one
    // more is awaited; if it is 0, the command is complete.
    if (code == command_byte::BufferPointer && !received.empty() && received[0] >= 1 &&
        received[0] <= 3) {
        return 2;
    }
    return Commands[code].arguments;
}

// Sub-commands from 10 up take no arguments, so they are complete as soon as they arrive.
std::size_t adminArgumentCount(std::uint8_t subCommand) {
    return subCommand < AdminCommands.size() ? AdminCommands[subCommand].arguments : 0;
}

std::string_view commandName(std::uint8_t code) {
    return code < Commands.size() ? Commands[code].name : std::string_view{};
}

std::string_view adminCommandName(std::uint8_t subCommand) {
    return subCommand < AdminCommands.size() ? AdminCommands[subCommand].name : std::string_view{};
}

std::size_t HostModeParser::Partial::missing() const {
    // Until the sub-command is known, so is only this one byte; its arguments are counted after it
    // arrives.
    if (!haveCode) return 1;
    const std::size_t wanted = admin ? adminArgumentCount(code) : argumentCount(code, arguments);
    // This can't wrap below zero: completion is tested after each byte, and the count wanted can
    // only grow as arguments arrive.
    return wanted - arguments.size();
}

HostModeParser::Result HostModeParser::feed(std::uint8_t byte, bool hostMode) {
    if (partial_) {
        // The first byte after 00 is the sub-command whatever its value, so 00 00 begins calibrate
        // and not a second admin command.
        if (!partial_->haveCode) {
            partial_->code = byte;
            partial_->haveCode = true;
        } else {
            partial_->arguments.push_back(byte);
        }
        return completeIfReady();
    }
    // Tested before the mode, so that host open (00 02) can be read outside host mode.
    if (byte == command_byte::Admin) {
        partial_ = Partial{.admin = true, .haveCode = false, .code = 0, .arguments = {}};
        return Waiting{};
    }
    // Must precede the text test, or printable bytes would count as text outside host mode.
    if (!hostMode) return Ignored{byte};
    if (byte >= FirstTextByte) return Text{byte};
    partial_ = Partial{.admin = false, .haveCode = true, .code = byte, .arguments = {}};
    // A command without arguments is returned by this same call: 0A comes back as a Command, while
    // 02 gives Waiting.
    return completeIfReady();
}

// Requires that partial_ holds a command.
HostModeParser::Result HostModeParser::completeIfReady() {
    if (partial_->missing() > 0) return Waiting{};
    // The arguments are moved out before reset() destroys them; clearing partial_ makes the next
    // byte start afresh.
    Command command{partial_->admin, partial_->code, std::move(partial_->arguments)};
    partial_.reset();
    return command;
}

// After 04 and one argument: "04 (PTT lead-in and tail) waiting for 1 more byte". An admin command
// shows both bytes, as in "00 0E".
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
