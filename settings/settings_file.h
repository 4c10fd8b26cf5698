#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace pelorin {

// The settings file "pelorin-touch.ini", a relative name resolved against the current working
// directory. This seam holds only the file operations; every rule about the file's content
// lives in memory_texts.cpp and is tested natively through a fake
// (tests/fakes/fake_settings_file.h). Implementations: settings_file_win32.cpp (CreateFileW,
// ReadFile, WriteFile, CloseHandle) and settings_file_posix.cpp (O_CREAT | O_EXCL, and flock for
// share mode 0).
//
// One object stands for the one file and holds at most one open handle at a time; the
// destructor closes a handle that is still open. No operation reports why it failed, but for
// the open for reading, whose refusal tells a file read again whether to try later.
// The file's name as the POSIX calls take it.
inline constexpr char SettingsFileName[] = "pelorin-touch.ini";

enum class ReadRefusal : std::uint8_t {
    NoFile,         // no file of that name (none was made, or it was removed)
    HeldByAnother,  // another program has it open (Win32) or locked (POSIX): it may let go
    Unreadable,     // a folder of that name, no permission, or any other reason
};

class SettingsFile {
public:
    virtual ~SettingsFile() = default;

    // Opens the existing file for reading, kept from every other opener while it is open
    // (Win32: GENERIC_READ, share mode 0, OPEN_EXISTING). False when no file of that name
    // exists, when the name is a folder, or when the file cannot be opened for any reason.
    virtual bool openForReading() = 0;

    // Why the last openForReading gave false.
    virtual ReadRefusal whyNotOpened() const = 0;

    // Creates the file empty and opens it for writing, kept from every other opener. Never
    // replaces or truncates an existing file or folder of that name (Win32: CREATE_NEW).
    // False when the name exists or the folder cannot be written; then nothing was created.
    virtual bool createNew() = 0;

    // Reads up to buffer.size() bytes of the file opened for reading and returns how many it
    // read. 0 means the end of the file; a failed read also gives 0.
    virtual std::size_t read(std::span<char> buffer) = 0;

    // Writes the bytes to the created file. False when they could not all be written.
    virtual bool write(std::string_view bytes) = 0;

    // Closes the open file, if any.
    virtual void close() = 0;

    // Closes the file that createNew created and removes it again, so that a creation that
    // failed half-way leaves nothing behind. Does nothing unless a created file is open.
    virtual void discard() = 0;
};

// The platform's settings file, defined in the platform file of settings/.
std::unique_ptr<SettingsFile> makeSettingsFile();

}  // namespace pelorin
