// The Win32 settings file (settings_file_win32.cpp) and loadMemoryTexts over it, against the
// file system under Wine. Each test runs in its own temporary working directory.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/memory_texts.h"
#include "settings/settings_file.h"
#include "tests/unit/memory_texts_cases.h"
#include "tests/win32/working_directory.h"
// After the working-directory helpers, which it uses.
#include "tests/unit/settings_file_seam_tests.h"

namespace pelorin {
namespace {

using testing::CreatedFileBytes;
using ::testing::ElementsAre;
using testing::fileBytes;
using testing::InTemporaryWorkingDirectory;
using testing::lastWriteTime;
using testing::makeOld;
using testing::SettingsPath;
using testing::writeFileBytes;

// Runs the settings file object and loadMemoryTexts against real files, with plain CreateFileW
// handles playing a second program that competes for the same file. The MemoryTextsFile tests load
// the texts and then check what is left on disk: bytes, write time or directory listing. The
// Win32SettingsFile tests drive openForReading, createNew, write and close directly and probe from
// outside whether the file is held. Object lifetime matters throughout: a temporary from
// makeSettingsFile is gone by the next statement, while a named one lives to the end of its scope.
const MemoryTexts Defaults = testing::DefaultTexts;

// What "another program" does: opens the file with the given share mode.
HANDLE openAsAnotherProgram(DWORD access, DWORD shareMode) {
    // OPEN_EXISTING makes a missing file fail with INVALID_HANDLE_VALUE instead of creating it.
    // The caller owns a successful handle and must close it.
    return CreateFileW(SettingsPath.c_str(), access, shareMode, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Gives bare names without the directory and does not descend. The iteration order is unspecified,
// which is harmless while callers expect at most one name.
std::vector<std::wstring> namesIn(const std::filesystem::path& directory) {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().wstring());
    }
    return names;
}

TEST_F(MemoryTextsFile, AFirstStartCreatesTheFileWithTheSixteenBytesAndLeavesItFreeToOpen) {
    const auto file = makeSettingsFile();

    EXPECT_EQ(loadMemoryTexts(*file), Defaults);

    // The program still runs (its settings file object still exists).
    EXPECT_EQ(fileBytes(SettingsPath), CreatedFileBytes) << "written at once";
    // Share mode 0 conflicts with any handle still open, so this succeeds only if loading closed
    // its own, not merely because the object was destroyed.
    HANDLE editor = openAsAnotherProgram(GENERIC_READ | GENERIC_WRITE, 0);
    EXPECT_NE(editor, INVALID_HANDLE_VALUE) << "another program opens it, even exclusively";
    CloseHandle(editor);
}

TEST_F(MemoryTextsFile, TheNextStartReadsTheCreatedFileAndDoesNotWriteIt) {
    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), Defaults);
    makeOld(SettingsPath);
    // A rewrite with the same sixteen bytes would pass the content check; only a changed write
    // time reveals it.
    const ULONGLONG written = lastWriteTime(SettingsPath);

    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), Defaults);

    EXPECT_EQ(fileBytes(SettingsPath), CreatedFileBytes);
    EXPECT_EQ(lastWriteTime(SettingsPath), written);
}

TEST_F(MemoryTextsFile, AFileThatAnotherProgramHoldsOpenWithShareModeZeroGivesTheDefaults) {
    writeFileBytes(SettingsPath, "CQ\r\n");
    makeOld(SettingsPath);
    const ULONGLONG written = lastWriteTime(SettingsPath);
    HANDLE other = openAsAnotherProgram(GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), Defaults);

    // The exclusive handle has to go first, or fileBytes below would be refused as well.
    CloseHandle(other);
    EXPECT_EQ(fileBytes(SettingsPath), "CQ\r\n");
    EXPECT_EQ(lastWriteTime(SettingsPath), written);
    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), (MemoryTexts{u"CQ", u"M2", u"M3", u"M4"}))
        << "once the other program has closed it";
}

TEST_F(MemoryTextsFile, AWorkingDirectoryThatCannotBeWrittenGivesTheDefaultsAndStaysEmpty) {
    const auto readOnly = testing::environmentDirectory(L"PELORIN_TEST_READONLY_DIR");
    ASSERT_TRUE(readOnly) << "run under tests/support/wine-run --readonly-dir";
    // makeSettingsFile takes no path, so the working directory decides where the file is looked
    // for and created.
    std::filesystem::current_path(*readOnly);
    ASSERT_FALSE(CreateDirectoryW(L"probe", nullptr)) << "the directory is not read-only";

    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), Defaults);

    EXPECT_TRUE(namesIn(*readOnly).empty());
}

TEST_F(MemoryTextsFile, AFullDiskLeavesNoFileBehindAndGivesTheDefaults) {
    const auto full = testing::environmentDirectory(L"PELORIN_TEST_FULL_DIR");
    ASSERT_TRUE(full) << "run under tests/support/wine-run --full-dir";
    std::filesystem::current_path(*full);

    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), Defaults);

    // A full disk can still accept a new directory entry, so an empty or partly written settings
    // file would show up here as a second name.
    EXPECT_THAT(namesIn(*full), ElementsAre(L"filler"));
}

// --- the seam's operations -------------------------------------------------------------

using Win32SettingsFile = InTemporaryWorkingDirectory;

TEST_F(Win32SettingsFile, OpenForReadingNeedsAnExistingFileAndKeepsEveryoneElseOut) {
    const auto file = makeSettingsFile();
    EXPECT_FALSE(file->openForReading());
    EXPECT_FALSE(std::filesystem::exists(SettingsPath)) << "opening creates nothing";

    writeFileBytes(SettingsPath, "CQ");
    ASSERT_TRUE(file->openForReading());
    // This caller shares both reading and writing, so the refusal must come from the share mode of
    // the handle that the settings file holds.
    EXPECT_EQ(openAsAnotherProgram(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    file->close();
    // The object is still alive here, so it is close() that released the file, not the destructor.
    HANDLE other = openAsAnotherProgram(GENERIC_READ, 0);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    CloseHandle(other);
}

TEST_F(Win32SettingsFile, AFileThatAnotherProgramHasOpenIsHeldByAnotherWhateverItShares) {
    writeFileBytes(SettingsPath, "CQ");
    const auto file = makeSettingsFile();
    // An editor that lets others read while it has the file open keeps this read out too.
    for (const DWORD shared : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        // Names the share mode in a failure message: 0 on the first pass, 3 (1 | 2) on the second.
        SCOPED_TRACE(shared);
        HANDLE other = openAsAnotherProgram(GENERIC_READ | GENERIC_WRITE, shared);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(file->openForReading());
        EXPECT_EQ(file->whyNotOpened(), ReadRefusal::HeldByAnother);
        // Left open, the first pass's exclusive handle would make the second pass's open fail.
        CloseHandle(other);
    }
    EXPECT_TRUE(file->openForReading()) << "once it has let go";
}

TEST_F(Win32SettingsFile, ACreatedFileIsKeptFromOthersUntilItIsClosed) {
    const auto file = makeSettingsFile();
    ASSERT_TRUE(file->createNew());
    EXPECT_EQ(openAsAnotherProgram(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE),
              INVALID_HANDLE_VALUE);
    EXPECT_TRUE(file->write("AB"));
    // The second write continues where the first ended, giving ABCD rather than CD.
    EXPECT_TRUE(file->write("CD"));
    file->close();

    EXPECT_EQ(fileBytes(SettingsPath), "ABCD");
}

TEST_F(Win32SettingsFile, TheDestructorClosesAnOpenFile) {
    writeFileBytes(SettingsPath, "CQ");
    {
        const auto file = makeSettingsFile();
        ASSERT_TRUE(file->openForReading());
    }
    HANDLE other = openAsAnotherProgram(GENERIC_READ, 0);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    CloseHandle(other);
}

}  // namespace
}  // namespace pelorin
