#pragma once

// What the program sends the keyer in host mode: the command table, by the codes that select
// the commands. What the keyer sends back is keyer_replies.h; the rules for text, keyer_text.h.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pelorin {

enum class KeyerCommand : std::uint8_t {
    ClearBuffer,
    HostOpen,
    HostClose,
    SetMode,
    SetPinConfig,
    SetSpeed,
};

// The integer codes that select the commands. Codes 0 to 4 name the fixed commands; SetSpeed
// has a code for each of its speeds (setSpeed). Every other code selects nothing.
namespace keyer_code {
inline constexpr std::int64_t ClearBuffer = 0;
inline constexpr std::int64_t HostOpen = 1;
inline constexpr std::int64_t HostClose = 2;
inline constexpr std::int64_t SetMode = 3;
inline constexpr std::int64_t SetPinConfig = 4;
// The speeds in words per minute that SetSpeed takes: the even ones from the slowest to the
// fastest; the start-up sequence sets the start-up speed.
inline constexpr std::int64_t SlowestSpeed = 8;
inline constexpr std::int64_t FastestSpeed = 30;
inline constexpr std::int64_t StartupSpeed = 12;
// The code that selects SetSpeed with a speed: the speed itself, which lies above the codes
// of the fixed commands.
constexpr std::int64_t setSpeed(std::int64_t wordsPerMinute) { return wordsPerMinute; }
}  // namespace keyer_code

// One row of the command table: a code, the command it selects and the command's bytes.
struct KeyerCommandEntry {
    std::int64_t code;
    KeyerCommand command;
    std::array<std::uint8_t, 2> storage;
    std::size_t length;

    constexpr std::span<const std::uint8_t> bytes() const { return {storage.data(), length}; }
};

namespace detail {
constexpr auto buildKeyerCommandTable() {
    constexpr std::size_t SpeedCount =
        (keyer_code::FastestSpeed - keyer_code::SlowestSpeed) / 2 + 1;
    std::array<KeyerCommandEntry, 5 + SpeedCount> table{{
        {keyer_code::ClearBuffer, KeyerCommand::ClearBuffer, {0x0A, 0x00}, 1},
        {keyer_code::HostOpen, KeyerCommand::HostOpen, {0x00, 0x02}, 2},
        {keyer_code::HostClose, KeyerCommand::HostClose, {0x00, 0x03}, 2},
        {keyer_code::SetMode, KeyerCommand::SetMode, {0x0E, 0x12}, 2},
        {keyer_code::SetPinConfig, KeyerCommand::SetPinConfig, {0x09, 0x0C}, 2},
    }};
    std::size_t row = 5;
    for (std::int64_t speed = keyer_code::SlowestSpeed; speed <= keyer_code::FastestSpeed;
         speed += 2) {
        // SetSpeed carries the speed itself as its second byte.
        table[row++] = {keyer_code::setSpeed(speed),
                        KeyerCommand::SetSpeed,
                        {0x02, static_cast<std::uint8_t>(speed)},
                        2};
    }
    return table;
}
}  // namespace detail

// The command table, complete at compile time and never changed: every code that selects a command,
// in ascending order of code.
inline constexpr auto KeyerCommandTable = detail::buildKeyerCommandTable();

// The row that the code selects, or nothing.
constexpr std::optional<KeyerCommandEntry> findKeyerCommand(std::int64_t code) {
    const auto* row =
        std::find_if(KeyerCommandTable.begin(), KeyerCommandTable.end(),
                     [code](const KeyerCommandEntry& entry) { return entry.code == code; });
    if (row == KeyerCommandTable.end()) return std::nullopt;
    return *row;
}

// The rows of the commands that the program sends of its own accord: at start-up and at the
// end of host mode.
namespace keyer_command {
inline constexpr KeyerCommandEntry HostOpen = *findKeyerCommand(keyer_code::HostOpen);
inline constexpr KeyerCommandEntry HostClose = *findKeyerCommand(keyer_code::HostClose);
inline constexpr KeyerCommandEntry SetMode = *findKeyerCommand(keyer_code::SetMode);
inline constexpr KeyerCommandEntry SetPinConfig = *findKeyerCommand(keyer_code::SetPinConfig);
inline constexpr KeyerCommandEntry StartupSpeed =
    *findKeyerCommand(keyer_code::setSpeed(keyer_code::StartupSpeed));
}  // namespace keyer_command

}  // namespace pelorin
