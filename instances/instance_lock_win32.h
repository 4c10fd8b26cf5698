#pragma once

// The Windows instance lock: a named mutex in the session's namespace, whose handle every
// running instance holds; the first to create it is alone.

#include <vector>

#include "instances/instance_lock.h"

namespace pelorin {

class Win32InstanceLock final : public InstanceLock {
public:
    Win32InstanceLock() = default;
    ~Win32InstanceLock() override { leave(); }
    Win32InstanceLock(const Win32InstanceLock&) = delete;
    Win32InstanceLock& operator=(const Win32InstanceLock&) = delete;

    // Unavailable where the mutex cannot be opened: another user's program holds the name in
    // this session.
    JoinResult join() override;
    void leave() override;
    // The windows are found by their class and title (window_activation_win32.h).
    void announceWindow(InstanceWindow) override {}
    std::vector<InstanceWindow> announcedWindows() override { return {}; }

private:
    void* mutex_ = nullptr;  // a HANDLE while joined
};

}  // namespace pelorin
