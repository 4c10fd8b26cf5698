#include "keyer/keyer_commands.h"

#include "keyer/keyer_link.h"

#include <algorithm>

namespace pelorin {

std::optional<KeyerCommandEntry> findKeyerCommand(std::int64_t code) {
    const auto* row =
        std::find_if(KeyerCommandTable.begin(), KeyerCommandTable.end(),
                     [code](const KeyerCommandEntry& entry) { return entry.code == code; });
    if (row == KeyerCommandTable.end()) return std::nullopt;
    return *row;
}

void sendKeyerCommand(KeyerLink& link, std::int64_t code) {
    const std::optional<KeyerCommandEntry> entry = findKeyerCommand(code);
    if (!entry) return;
    for (const std::uint8_t& byte : entry->bytes()) {
        static_cast<void>(link.writeBytes(&byte, 1));
    }
}

void sendStartupSequence(KeyerLink& link) {
    for (const std::int64_t code :
         {keyer_code::HostOpen, keyer_code::SetMode, keyer_code::SetPinConfig,
          keyer_code::setSpeed(keyer_code::StartupSpeed)}) {
        sendKeyerCommand(link, code);
    }
}

}  // namespace pelorin
