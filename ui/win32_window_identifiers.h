#pragma once

// The Win32 window's pieces that need no Win32 header, portable so that they are tested
// natively: its class name and the accelerator ids of the focus commands.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/focus_order.h"

namespace pelorin {

// "WindowClass_" + the window's number in decimal: a class name unique in the process.
std::u16string windowClassName(unsigned windowNumber);

// The command identifiers of Tab (FocusNext) and Shift+Tab (FocusPrevious) in the window's
// accelerator table.
inline constexpr std::uint16_t FocusNextAcceleratorId = 64001;
inline constexpr std::uint16_t FocusPreviousAcceleratorId = 64002;

constexpr std::uint16_t acceleratorIdOf(FocusCommand command) {
    return command == FocusCommand::FocusNext ? FocusNextAcceleratorId : FocusPreviousAcceleratorId;
}

constexpr std::optional<FocusCommand> focusCommandFromId(unsigned id) {
    switch (id) {
    case FocusNextAcceleratorId: return FocusCommand::FocusNext;
    case FocusPreviousAcceleratorId: return FocusCommand::FocusPrevious;
    default: return std::nullopt;
    }
}

}  // namespace pelorin
