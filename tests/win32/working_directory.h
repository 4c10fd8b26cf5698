#pragma once

// Helpers for the tests of the Win32 settings file under Wine: every test runs in its own new
// temporary working directory, and the file's bytes and times are looked at directly.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/unit/file_bytes.h"

namespace pelorin::testing {

inline const std::filesystem::path SettingsPath = L"pelorin-touch.ini";

// Makes a new, empty temporary directory the working directory for one test, and removes it
// afterwards.
class InTemporaryWorkingDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        static int counter = 0;
        directory_ = std::filesystem::temp_directory_path() /
                     (L"pelorin-settings-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(++counter));
        std::filesystem::create_directories(directory_);
        std::filesystem::current_path(directory_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    const std::filesystem::path& directory() const { return directory_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path directory_;
};

// The time of the last write, as the file system keeps it.
inline ULONGLONG lastWriteTime(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

// Sets the file's write time to 1 January 2001, so that any later write would show.
inline void makeOld(const std::filesystem::path& path) {
    HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    SYSTEMTIME old{};
    old.wYear = 2001;
    old.wMonth = 1;
    old.wDay = 1;
    FILETIME time{};
    SystemTimeToFileTime(&old, &time);
    EXPECT_TRUE(SetFileTime(handle, &time, &time, &time));
    CloseHandle(handle);
}

// The Windows path of a directory that wine-run provides (--readonly-dir, --full-dir).
inline std::optional<std::wstring> environmentDirectory(const wchar_t* variable) {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(variable, value, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    return std::wstring(value, length);
}

}  // namespace pelorin::testing
