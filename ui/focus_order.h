#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

namespace pelorin {

// The two keyboard commands that walk the focus through the keys (Tab and Shift+Tab); the
// values are their command identifiers in the window's accelerator table.
enum class FocusCommand : std::uint16_t {
    FocusNext = 64001,
    FocusPrevious = 64002,
};

constexpr std::optional<FocusCommand> focusCommandFromId(unsigned id) {
    switch (id) {
    case static_cast<unsigned>(FocusCommand::FocusNext): return FocusCommand::FocusNext;
    case static_cast<unsigned>(FocusCommand::FocusPrevious): return FocusCommand::FocusPrevious;
    default: return std::nullopt;
    }
}

// The window that receives the focus: the candidate after (FocusNext) or before
// (FocusPrevious) the current one, wrapping round at either end. Without a current window
// FocusNext picks the first candidate and FocusPrevious the last; a current window that is
// no candidate counts as none. Nothing when there are no candidates.
template <typename Window>
std::optional<Window> focusTarget(FocusCommand command, std::span<const Window> candidates,
                                  std::optional<Window> current) {
    if (candidates.empty()) return std::nullopt;
    const auto found = current ? std::find(candidates.begin(), candidates.end(), *current)
                               : candidates.end();
    if (command == FocusCommand::FocusNext) {
        if (found == candidates.end() || found + 1 == candidates.end()) return candidates.front();
        return *(found + 1);
    }
    if (found == candidates.end() || found == candidates.begin()) return candidates.back();
    return *(found - 1);
}

}  // namespace pelorin
