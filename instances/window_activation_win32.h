#pragma once

// Another instance's keyboard window on Win32: found by its class and title (FindWindowExW),
// the oldest instance's first, and brought to the front with SetForegroundWindow.

#include <optional>
#include <span>
#include <string_view>

#include "instances/window_activation.h"

namespace pelorin {

class Win32WindowActivation final : public WindowActivation {
public:
    // titlePrefix: how the keyboard window's title begins, up to the words that change.
    explicit Win32WindowActivation(std::u16string_view titlePrefix) : titlePrefix_(titlePrefix) {}

    // The announced windows are none on Win32: every keyboard window of this session is
    // found by its class and title; the one of the instance that started first is taken.
    std::optional<InstanceWindow> find(std::span<const InstanceWindow> announced) override;
    // Restores a minimised window first. Windows may refuse the foreground to a program that
    // the operator did not just start, and then flashes the window's task bar button.
    bool activate(InstanceWindow window) override;

private:
    std::u16string_view titlePrefix_;
};

}  // namespace pelorin
