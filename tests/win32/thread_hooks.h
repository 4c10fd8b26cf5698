#pragma once

// Hooks on the test's own thread that watch or steer what the window under test does.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "ui/main_window.h"

namespace pelorin {

// A hook on this thread, removed again when it goes out of scope.
class ThreadHook {
public:
    ThreadHook(int type, HOOKPROC procedure)
        : hook_(SetWindowsHookExW(type, procedure, nullptr, GetCurrentThreadId())) {}
    ~ThreadHook() { UnhookWindowsHookEx(hook_); }
    ThreadHook(const ThreadHook&) = delete;
    ThreadHook& operator=(const ThreadHook&) = delete;

private:
    HHOOK hook_;
};

// Records the messages that window procedures of this thread receive (WH_CALLWNDPROC), with
// the window's position at that moment.
class WindowProcedureLog {
public:
    struct Entry {
        HWND window;
        UINT message;
        WPARAM wParam;
        LONG x, y, width, height;  // WM_CREATE: as requested; otherwise the window rectangle
        bool visible;
    };

    WindowProcedureLog() { current_ = this; }
    ~WindowProcedureLog() { current_ = nullptr; }
    WindowProcedureLog(const WindowProcedureLog&) = delete;
    WindowProcedureLog& operator=(const WindowProcedureLog&) = delete;

    std::vector<Entry> entriesFor(HWND window) const {
        std::vector<Entry> found;
        for (const Entry& e : entries_) {
            if (e.window == window) found.push_back(e);
        }
        return found;
    }

private:
    static LRESULT CALLBACK record(int code, WPARAM wParam, LPARAM lParam) {
        const auto& m = *reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && current_ != nullptr) {
            Entry e{m.hwnd, m.message, m.wParam, 0, 0, 0, 0, IsWindowVisible(m.hwnd) != FALSE};
            if (m.message == WM_CREATE) {
                const auto& c = *reinterpret_cast<const CREATESTRUCTW*>(m.lParam);
                e.x = c.x;
                e.y = c.y;
                e.width = c.cx;
                e.height = c.cy;
            } else {
                RECT r{};
                GetWindowRect(m.hwnd, &r);
                e.x = r.left;
                e.y = r.top;
                e.width = r.right - r.left;
                e.height = r.bottom - r.top;
            }
            if (m.message == WM_WINDOWPOSCHANGED &&
                (reinterpret_cast<const WINDOWPOS*>(m.lParam)->flags & SWP_SHOWWINDOW) != 0) {
                e.visible = true;
            }
            current_->entries_.push_back(e);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline WindowProcedureLog* current_ = nullptr;
    std::vector<Entry> entries_;
    ThreadHook hook_{WH_CALLWNDPROC, record};
};

// Makes CreateWindowExW fail on this thread for the windows that the predicate picks
// (WH_CBT, HCBT_CREATEWND).
class RefuseWindowCreation {
public:
    using Predicate = std::function<bool(const CREATESTRUCTW&)>;

    explicit RefuseWindowCreation(Predicate refuse) : refuse_(std::move(refuse)) {
        current_ = this;
    }
    ~RefuseWindowCreation() { current_ = nullptr; }
    RefuseWindowCreation(const RefuseWindowCreation&) = delete;
    RefuseWindowCreation& operator=(const RefuseWindowCreation&) = delete;

private:
    static LRESULT CALLBACK decide(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_CREATEWND && current_ != nullptr &&
            current_->refuse_(*reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs)) {
            return 1;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline RefuseWindowCreation* current_ = nullptr;
    Predicate refuse_;
    ThreadHook hook_{WH_CBT, decide};
};

// Plays the user-interface state (focus cues) of a window, which Wine does not keep: answers
// WM_QUERYUISTATE with the state and applies and records every WM_UPDATEUISTATE. The other
// messages go on to the window's own procedure.
class UiStateDouble {
public:
    UiStateDouble(HWND window, std::uint32_t state) : window_(window), state_(state) {
        current_ = this;
        original_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
    }
    ~UiStateDouble() {
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        current_ = nullptr;
    }
    UiStateDouble(const UiStateDouble&) = delete;
    UiStateDouble& operator=(const UiStateDouble&) = delete;

    std::uint32_t state() const { return state_; }
    void setState(std::uint32_t state) { state_ = state; }
    // The WM_UPDATEUISTATE arguments received since the last call.
    std::vector<WPARAM> takeUpdates() { return std::exchange(updates_, {}); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        UiStateDouble& self = *current_;
        if (message == WM_QUERYUISTATE) return self.state_;
        if (message == WM_UPDATEUISTATE) {
            self.updates_.push_back(wParam);
            const auto flags = static_cast<std::uint32_t>(HIWORD(wParam));
            if (LOWORD(wParam) == UIS_SET) self.state_ |= flags;
            if (LOWORD(wParam) == UIS_CLEAR) self.state_ &= ~flags;
        }
        return CallWindowProcW(self.original_, window, message, wParam, lParam);
    }

    static inline UiStateDouble* current_ = nullptr;
    HWND window_;
    WNDPROC original_;
    std::uint32_t state_;
    std::vector<WPARAM> updates_;
};

// Calls waitEvent until every message posted to this thread so far has been handled and
// every event has been handed out; returns the events other than the ignored ones, and other
// than the pointer's presses and releases unless asked for.
inline std::vector<WindowEvent> takeEvents(MainWindow& window, bool withPointer = false) {
    static constexpr UINT Marker = WM_APP + 0x1e5;
    static bool markerFetched = false;
    const auto watch = [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
        const auto& m = *reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && wParam == PM_REMOVE && m.hwnd == nullptr && m.message == Marker) {
            markerFetched = true;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    };
    const ThreadHook hook(WH_GETMESSAGE, watch);
    markerFetched = false;
    PostThreadMessageW(GetCurrentThreadId(), Marker, 0, 0);
    std::vector<WindowEvent> events;
    // waitEvent hands out every queued event before it fetches the next message, and the
    // marker itself queues nothing: once it is fetched, nothing is left.
    while (!markerFetched) {
        const WindowEvent event = window.waitEvent(std::nullopt);
        const bool pointer = event.kind == WindowEventKind::PointerDown ||
                             event.kind == WindowEventKind::PointerUp;
        if (event.kind != WindowEventKind::Ignored && (withPointer || !pointer)) {
            events.push_back(event);
        }
    }
    return events;
}

}  // namespace pelorin
