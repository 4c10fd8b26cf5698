#include "ui/win32_focus_cues.h"

namespace pelorin {
namespace {

constexpr std::uint32_t HideFocusRectangle = 0x1;
constexpr std::uint32_t HideAcceleratorUnderlines = 0x2;
constexpr std::uint32_t BothCues = HideFocusRectangle | HideAcceleratorUnderlines;

// WM_UPDATEUISTATE takes the action in the low word and the flags in the high word.
constexpr std::uint32_t SetFlags = 1;
constexpr std::uint32_t ClearFlags = 2;
constexpr std::uint32_t uiStateUpdate(std::uint32_t action) { return BothCues << 16 | action; }

}  // namespace

std::optional<std::uint32_t> uiStateUpdateToShowFocusCues(std::uint32_t uiState) {
    if ((uiState & BothCues) == 0) return std::nullopt;
    return uiStateUpdate(ClearFlags);
}

std::optional<std::uint32_t> uiStateUpdateToHideFocusCues(std::uint32_t uiState) {
    if ((uiState & BothCues) == BothCues) return std::nullopt;
    return uiStateUpdate(SetFlags);
}

}  // namespace pelorin
