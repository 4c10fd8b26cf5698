#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

namespace pelorin {

// The two keyboard commands that walk the focus through the keys (Tab and Shift+Tab).
enum class FocusCommand : std::uint8_t { FocusNext, FocusPrevious };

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
