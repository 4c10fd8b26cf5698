#include "instances/instance_lock_win32.h"

#include <windows.h>

namespace pelorin {
namespace {

// "Local\": the namespace of the session the program runs in.
constexpr wchar_t MutexName[] = L"Local\\pelorin-touch-instances";

}  // namespace

JoinResult Win32InstanceLock::join() {
    if (mutex_ != nullptr) return JoinResult::BesideOthers;  // joined already: counts itself
    HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName);
    if (mutex == nullptr) return JoinResult::Unavailable;
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    mutex_ = mutex;
    return existed ? JoinResult::BesideOthers : JoinResult::Alone;
}

void Win32InstanceLock::leave() {
    if (mutex_ != nullptr) CloseHandle(static_cast<HANDLE>(mutex_));
    mutex_ = nullptr;
}

}  // namespace pelorin
