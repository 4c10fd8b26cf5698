#include "ui/win32_focus_cues.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

constexpr std::uint32_t ClearBoth = 0x30002;  // UIS_CLEAR of UISF_HIDEFOCUS | UISF_HIDEACCEL
constexpr std::uint32_t SetBoth = 0x30001;    // UIS_SET of the same two flags

struct CueCase {
    std::uint32_t uiState;
    std::optional<std::uint32_t> toShow;
    std::optional<std::uint32_t> toHide;
};

class FocusCues : public ::testing::TestWithParam<CueCase> {};

TEST_P(FocusCues, ChangeTheStateOnlyWhenItDiffers) {
    const CueCase& c = GetParam();
    EXPECT_EQ(uiStateUpdateToShowFocusCues(c.uiState), c.toShow);
    EXPECT_EQ(uiStateUpdateToHideFocusCues(c.uiState), c.toHide);
}

INSTANTIATE_TEST_SUITE_P(
    UiStates, FocusCues,
    ::testing::Values(CueCase{0x0, std::nullopt, SetBoth},  // both shown
                      CueCase{0x1, ClearBoth, SetBoth},     // focus rectangle hidden
                      CueCase{0x2, ClearBoth, SetBoth},     // underlines hidden
                      CueCase{0x3, ClearBoth, std::nullopt},
                      // UISF_ACTIVE (bit 2) has nothing to do with the cues
                      CueCase{0x4, std::nullopt, SetBoth}, CueCase{0x7, ClearBoth, std::nullopt}));

}  // namespace
}  // namespace pelorin
