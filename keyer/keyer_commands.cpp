/*
 * Searches the compile-time table row by row; a code without a row, such as 9 or 31, gives
 * nothing.
 */
#include "keyer/keyer_commands.h"

#include <algorithm>

namespace pelorin {

std::optional<KeyerCommandEntry> findKeyerCommand(std::int64_t code) {
    const auto* row =
        std::find_if(KeyerCommandTable.begin(), KeyerCommandTable.end(),
                     [code](const KeyerCommandEntry& entry) { return entry.code == code; });
    if (row == KeyerCommandTable.end()) return std::nullopt;
    return *row;
}

}  // namespace pelorin
