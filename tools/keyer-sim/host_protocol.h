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

// The command bytes of host mode; every byte from FirstTextByte up is text.
namespace command_byte {
inline constexpr std::uint8_t Admin = 0x00;  // followed by a sub-command (admin_command)
inline constexpr std::uint8_t SidetoneControl = 0x01;
inline constexpr std::uint8_t Speed = 0x02;
inline constexpr std::uint8_t Weighting = 0x03;
inline constexpr std::uint8_t PttLeadInAndTail = 0x04;
inline constexpr std::uint8_t SpeedPotSetup = 0x05;
inline constexpr std::uint8_t Pause = 0x06;
inline constexpr std::uint8_t GetSpeedPot = 0x07;
inline constexpr std::uint8_t Backspace = 0x08;
inline constexpr std::uint8_t PinConfiguration = 0x09;
inline constexpr std::uint8_t ClearBuffer = 0x0A;
inline constexpr std::uint8_t KeyImmediate = 0x0B;
inline constexpr std::uint8_t HscwSpeed = 0x0C;
inline constexpr std::uint8_t FarnsworthSpeed = 0x0D;
inline constexpr std::uint8_t Mode = 0x0E;
inline constexpr std::uint8_t LoadDefaults = 0x0F;
inline constexpr std::uint8_t FirstExtension = 0x10;
inline constexpr std::uint8_t KeyCompensation = 0x11;
inline constexpr std::uint8_t PaddleSwitchpoint = 0x12;
inline constexpr std::uint8_t Null = 0x13;
inline constexpr std::uint8_t SoftwarePaddle = 0x14;
inline constexpr std::uint8_t RequestStatus = 0x15;
inline constexpr std::uint8_t BufferPointer = 0x16;
inline constexpr std::uint8_t DitDahRatio = 0x17;
inline constexpr std::uint8_t BufferedPtt = 0x18;
inline constexpr std::uint8_t BufferedKeyDown = 0x19;
inline constexpr std::uint8_t BufferedWait = 0x1A;
inline constexpr std::uint8_t BufferedMergeLetters = 0x1B;
inline constexpr std::uint8_t BufferedSpeedChange = 0x1C;
inline constexpr std::uint8_t BufferedHscwSpeed = 0x1D;
inline constexpr std::uint8_t CancelBufferedSpeed = 0x1E;
inline constexpr std::uint8_t BufferedNoOp = 0x1F;
}  // namespace command_byte

inline constexpr std::uint8_t FirstTextByte = 0x20;

// The sub-commands that follow command_byte::Admin.
namespace admin_command {
inline constexpr std::uint8_t Calibrate = 0x00;
inline constexpr std::uint8_t Reset = 0x01;
inline constexpr std::uint8_t HostOpen = 0x02;
inline constexpr std::uint8_t HostClose = 0x03;
inline constexpr std::uint8_t EchoTest = 0x04;
inline constexpr std::uint8_t PaddleA2d = 0x05;
inline constexpr std::uint8_t SpeedA2d = 0x06;
inline constexpr std::uint8_t GetValues = 0x07;
inline constexpr std::uint8_t Reserved = 0x08;
inline constexpr std::uint8_t GetCalibration = 0x09;
inline constexpr std::uint8_t SetMode1 = 0x0A;
inline constexpr std::uint8_t SetMode2 = 0x0B;
inline constexpr std::uint8_t DumpEeprom = 0x0C;
inline constexpr std::uint8_t LoadEeprom = 0x0D;
inline constexpr std::uint8_t SendStandaloneMessage = 0x0E;
inline constexpr std::uint8_t LoadExtensionMode = 0x0F;
}  // namespace admin_command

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
