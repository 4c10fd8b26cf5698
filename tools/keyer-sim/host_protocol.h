#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelorin::keyersim {

inline constexpr std::uint8_t AdminCommand = 0x00;
inline constexpr std::uint8_t FirstTextByte = 0x20;

// One complete command: an admin command (00, its sub-command and that one's arguments)
// or a command byte below 0x20 with its arguments.
struct Command {
    bool admin = false;
    std::uint8_t code = 0;  // the command byte, or for an admin command its sub-command
    std::vector<std::uint8_t> arguments;
    friend bool operator==(const Command&, const Command&) = default;
};

// The argument bytes a command byte (01 to 1F) takes, given those that have arrived so far:
// only the buffer pointer command 16 looks at them (its values 1 to 3 take one more).
std::size_t argumentCount(std::uint8_t code, std::span<const std::uint8_t> received);

// The argument bytes that follow an admin sub-command.
std::size_t adminArgumentCount(std::uint8_t subCommand);

// Plain-words names, for the transcript; empty for an admin sub-command without a name.
std::string_view commandName(std::uint8_t code);
std::string_view adminCommandName(std::uint8_t subCommand);

// Splits the byte stream into commands and text, one byte at a time, as a keyer in host
// mode does. Outside host mode only an admin command is read; every other byte is ignored.
// A command that has begun takes its argument bytes whatever their values and whatever the
// mode, so a host close in host mode and the arguments of a command are never confused.
class HostModeParser {
public:
    struct Waiting {};  // the byte belongs to a command that is not complete yet
    struct Text {
        std::uint8_t byte;
    };
    struct Ignored {
        std::uint8_t byte;
    };
    using Result = std::variant<Waiting, Command, Text, Ignored>;

    Result feed(std::uint8_t byte, bool hostMode);

    bool waiting() const { return partial_.has_value(); }
    // The command that is still waiting for bytes, in words ("02 (speed) waiting for 1 more
    // byte"); empty when none is.
    std::string describeWaiting() const;

private:
    struct Partial {
        bool admin = false;
        bool haveCode = false;  // false only between 00 and its sub-command
        std::uint8_t code = 0;
        std::vector<std::uint8_t> arguments;
        std::size_t missing() const;
    };
    Result completeIfReady();

    std::optional<Partial> partial_;
};

}  // namespace pelorin::keyersim
