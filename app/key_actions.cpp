#include "app/key_actions.h"

#include <algorithm>
#include <string>

#include "keyer/keyer_pump.h"
#include "text/decimal.h"
#include "ui/main_window.h"

namespace pelorin {
namespace {

// The label of key 48 for a speed: its decimal digits, without leading zero or blank.
std::u16string speedLabel(SpeedWpm speed) { return decimalUtf16(speed); }

}  // namespace

std::optional<KeyAction> findKeyAction(KeyId key) {
    const auto* action = std::find_if(KeyActionTable.begin(), KeyActionTable.end(),
                                      [key](const KeyAction& entry) { return entry.key == key; });
    if (action == KeyActionTable.end()) return std::nullopt;
    return *action;
}

SpeedWpm steppedSpeed(SpeedWpm speed, int step) {
    // Tested first, because adding a step of 0 would leave the speed as it is.
    if (step == ResetSpeedStep) return StartSpeedWpm;
    // The upper bound first, then the lower one.
    return std::max(std::min(speed + step, FastestSpeedWpm), SlowestSpeedWpm);
}

void performKeyAction(KeyActionContext& context, KeyId key) {
    const std::optional<KeyAction> action = findKeyAction(key);
    if (!action) return;
    switch (action->kind) {
    case KeyActionKind::SendText: context.pump.sendText(action->text); break;
    case KeyActionKind::SendCommand: context.pump.sendCommand(action->command); break;
    case KeyActionKind::ChangeSpeed: stepSpeed(context, action->speedStep); break;
    case KeyActionKind::SendMemoryText:
        context.pump.sendText(context.memoryTexts[action->memoryIndex]);
        break;
    }
}

void stepSpeed(KeyActionContext& context, int step) {
    context.speed = steppedSpeed(context.speed, step);
    context.window.setKeyLabel(SpeedDisplayKey, speedLabel(context.speed));
    // steppedSpeed keeps to the speeds that SetSpeed takes.
    if (const std::optional<KeyerCommandEntry> command =
            findKeyerCommand(keyer_code::setSpeed(context.speed))) {
        context.pump.sendCommand(*command);
    }
}

}  // namespace pelorin
