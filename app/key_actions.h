#pragma once

// What each key sends to the keyer, and the sending speed that the speed keys change.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "keyer/keyer_commands.h"
#include "settings/memory_texts.h"
#include "ui/key_layout.h"

namespace pelorin {

class KeyerPump;
class MainWindow;

enum class KeyActionKind : std::uint8_t {
    SendText,        // writes a one-character text
    SendCommand,     // sends a keyer command
    ChangeSpeed,     // steps the sending speed
    SendMemoryText,  // writes one of the memory texts as it is at the moment of the press
};

struct KeyAction {
    KeyId key = 0;
    KeyActionKind kind = KeyActionKind::SendText;
    std::u16string_view text;     // SendText
    KeyerCommandEntry command{};  // SendCommand: its row of the command table
    int speedStep = 0;            // ChangeSpeed: +2, -2, or 0 for the reset
    std::size_t memoryIndex = 0;  // SendMemoryText: 0 to 3
};

constexpr KeyAction sendText(KeyId key, std::u16string_view text) {
    return {key, KeyActionKind::SendText, text, {}, 0, 0};
}
// The command is looked up as the table is built: a code that selects none does not compile.
constexpr KeyAction sendCommand(KeyId key, std::int64_t code) {
    return {key, KeyActionKind::SendCommand, {}, findKeyerCommand(code).value(), 0, 0};
}
constexpr KeyAction changeSpeed(KeyId key, int step) {
    return {key, KeyActionKind::ChangeSpeed, {}, {}, step, 0};
}
constexpr KeyAction sendMemoryText(KeyId key, std::size_t index) {
    return {key, KeyActionKind::SendMemoryText, {}, {}, 0, index};
}

// The sending speed in words per minute: an even number from 8 to 30.
using SpeedWpm = std::int32_t;

// The speed keys keep to the speeds that the keyer's SetSpeed takes.
inline constexpr SpeedWpm StartSpeedWpm = keyer_code::StartupSpeed;  // and key 48's "12"
inline constexpr SpeedWpm SlowestSpeedWpm = keyer_code::SlowestSpeed;
inline constexpr SpeedWpm FastestSpeedWpm = keyer_code::FastestSpeed;
inline constexpr int ResetSpeedStep = 0;

// The keys that do not simply send their own label; every other key of the layout does.
inline constexpr std::array<KeyAction, 12> NonLabelKeyActions{{
    sendText(keyLabelled(u"sk"), u">"),
    sendText(keyLabelled(u"bt"), u"="),
    sendCommand(keyLabelled(u"RX"), keyer_code::ClearBuffer),
    changeSpeed(keyLabelled(u"+2"), +2),
    changeSpeed(SpeedDisplayKey, ResetSpeedStep),  // shows the speed, "12" at start
    changeSpeed(keyLabelled(u"-2"), -2),
    sendText(keyLabelled(u"as"), u"["),
    sendMemoryText(keyLabelled(u"M1"), 0),
    sendMemoryText(keyLabelled(u"M2"), 1),
    sendMemoryText(keyLabelled(u"M3"), 2),
    sendMemoryText(keyLabelled(u"M4"), 3),
    sendText(keyLabelled(u"kn"), u"("),
}};

namespace detail {
constexpr std::optional<KeyAction> findNonLabelKeyAction(KeyId key) {
    for (const KeyAction& action : NonLabelKeyActions) {
        if (action.key == key) return action;
    }
    return std::nullopt;
}

constexpr auto buildKeyActionTable() {
    std::array<KeyAction, KeyLayout.size()> table{};
    std::transform(KeyLayout.begin(), KeyLayout.end(), table.begin(), [](const KeyDef& key) {
        return findNonLabelKeyAction(key.id).value_or(sendText(key.id, key.label));
    });
    return table;
}
}  // namespace detail

// One action for each key of the layout, in the layout's (ascending KeyId) order.
inline constexpr auto KeyActionTable = detail::buildKeyActionTable();

static_assert(std::all_of(KeyActionTable.begin(), KeyActionTable.end(),
                          [](const KeyAction& a) {
                              return a.kind != KeyActionKind::SendText || a.text.size() == 1;
                          }),
              "every text that a key sends is one character");
static_assert(std::all_of(NonLabelKeyActions.begin(), NonLabelKeyActions.end(),
                          [](const KeyAction& a) { return findKey(a.key).has_value(); }),
              "every such action belongs to a key of the layout");
static_assert(std::all_of(NonLabelKeyActions.begin(), NonLabelKeyActions.end(),
                          [](const KeyAction& a) {
                              return a.kind != KeyActionKind::SendMemoryText ||
                                     a.memoryIndex < std::tuple_size_v<MemoryTexts>;
                          }),
              "a memory key names one of the memory texts");

// The action of a key, or nothing for an identifier without a key.
std::optional<KeyAction> findKeyAction(KeyId key);

// The speed after a press of a speed key: the reset gives 12; a step is added and the sum
// held to at most 30, then to at least 8.
SpeedWpm steppedSpeed(SpeedWpm speed, int step);

// What the key actions work on; the lifecycle owns all of it for the whole run.
struct KeyActionContext {
    KeyerPump& pump;
    MainWindow& window;
    const MemoryTexts& memoryTexts;
    SpeedWpm& speed;
};

// Carries out the action of the key, handing what it sends to the pump; a key without an
// action does nothing.
void performKeyAction(KeyActionContext& context, KeyId key);

// Changes the speed, relabels key 48 with it and then sends SetSpeed with it, on every
// press, also when the speed stays the same.
void stepSpeed(KeyActionContext& context, int step);

}  // namespace pelorin
