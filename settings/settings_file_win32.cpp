// The settings file on Win32: CreateFileW with share mode 0 (OPEN_EXISTING to read,
// CREATE_NEW to create) and GetLastError for why a read's open failed, ReadFile, WriteFile,
// CloseHandle, and DeleteFileW to discard it.

#include <windows.h>

#include <algorithm>

#include "settings/settings_file.h"

namespace pelorin {
namespace {

constexpr wchar_t FileName[] = L"pelorin-touch.ini";  // relative: the working directory

class Win32SettingsFile final : public SettingsFile {
public:
    Win32SettingsFile() = default;
    Win32SettingsFile(const Win32SettingsFile&) = delete;
    Win32SettingsFile& operator=(const Win32SettingsFile&) = delete;
    ~Win32SettingsFile() override { close(); }

    bool openForReading() override {
        close();
        handle_ = CreateFileW(FileName, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ != INVALID_HANDLE_VALUE) return true;
        switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: refusal_ = ReadRefusal::NoFile; break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: refusal_ = ReadRefusal::HeldByAnother; break;
        default: refusal_ = ReadRefusal::Unreadable; break;
        }
        return false;
    }

    ReadRefusal whyNotOpened() const override { return refusal_; }

    bool createNew() override {
        close();
        handle_ = CreateFileW(FileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        created_ = handle_ != INVALID_HANDLE_VALUE;
        return created_;
    }

    std::size_t read(std::span<char> buffer) override {
        if (handle_ == INVALID_HANDLE_VALUE) return 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
        DWORD got = 0;
        if (!ReadFile(handle_, buffer.data(), wanted, &got, nullptr)) return 0;
        return got;
    }

    bool write(std::string_view bytes) override {
        if (handle_ == INVALID_HANDLE_VALUE) return false;
        while (!bytes.empty()) {
            const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data(), piece, &written, nullptr) || written == 0) {
                return false;
            }
            bytes.remove_prefix(written);
        }
        return true;
    }

    void close() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        created_ = false;
    }

    void discard() override {
        if (!created_) return;
        close();
        // The handle was held with share mode 0 until now, so the name is still our file.
        DeleteFileW(FileName);
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool created_ = false;  // handle_ is the file that createNew made
    ReadRefusal refusal_ = ReadRefusal::NoFile;
};

}  // namespace

std::unique_ptr<SettingsFile> makeSettingsFile() { return std::make_unique<Win32SettingsFile>(); }

}  // namespace pelorin
