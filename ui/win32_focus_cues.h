#pragma once

#include <cstdint>
#include <optional>

namespace pelorin {

// The Win32 window's focus cues (focus rectangle, accelerator underlines) as Windows keeps
// them in a window's user-interface state: bit 0 hides the focus rectangle, bit 1 the
// underlines. Portable, so that it is tested natively.

// The WM_UPDATEUISTATE argument that clears both bits, or nothing when neither is set.
std::optional<std::uint32_t> uiStateUpdateToShowFocusCues(std::uint32_t uiState);

// The WM_UPDATEUISTATE argument that sets both bits, or nothing when both are set already.
std::optional<std::uint32_t> uiStateUpdateToHideFocusCues(std::uint32_t uiState);

}  // namespace pelorin
