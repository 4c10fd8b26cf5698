/*
 * Runs the loading of the memory texts, and the settings file object beneath it, against real
 * files and folders at the settings path. The loading tests prepare that path, call
 * loadMemoryTexts once on a new object, and then look at the returned texts, at what is left on
 * the disk, or at both. The seam tests call the object's own methods one after another, because
 * what read, write and discard may do depends on whether openForReading or createNew came before.
 */
#pragma once

// What every platform's settings file does alike, through the real file: the tests that each
// platform's test program includes after its working-directory helpers
// (tests/win32/working_directory.h, tests/posix/working_directory.h), which give
// InTemporaryWorkingDirectory, SettingsPath, makeOld and lastWriteTime.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <iterator>
#include <string>

#include "settings/memory_texts.h"
#include "settings/settings_file.h"
#include "tests/unit/file_bytes.h"
#include "tests/unit/memory_texts_cases.h"

namespace pelorin::testing {

// The bytes of the file that a first start creates.
inline const std::string CreatedFileBytes =
    "\x4D\x31\x0D\x0A\x4D\x32\x0D\x0A\x4D\x33\x0D\x0A\x4D\x34\x0D\x0A";
// What loading gives when the settings path cannot be read as a file, for instance because a
// folder has that name.
inline const MemoryTexts DefaultTexts = {u"M1", u"M2", u"M3", u"M4"};

}  // namespace pelorin::testing

namespace pelorin {
namespace {

using MemoryTextsFile = testing::InTemporaryWorkingDirectory;

TEST_F(MemoryTextsFile, AnExistingFileKeepsItsBytesAndItsTimestamp) {
    // Files with fewer or more than four lines, even an empty one, must not be completed or cut to
    // four by loading them.
    for (const std::string bytes :
         {"CQ\r\nDE N0CALL\r\n", "", "\r\n", "A\r\nB\r\nC\r\nD\r\nE\r\n"}) {
        SCOPED_TRACE(bytes);
        testing::writeFileBytes(testing::SettingsPath, bytes);
        // A file written a moment ago could be rewritten within the same step of the file system's
        // clock and show an equal time; an old time makes any rewrite visible.
        testing::makeOld(testing::SettingsPath);
        const auto written = testing::lastWriteTime(testing::SettingsPath);

        loadMemoryTexts(*makeSettingsFile());

        EXPECT_EQ(testing::fileBytes(testing::SettingsPath), bytes);
        EXPECT_TRUE(testing::lastWriteTime(testing::SettingsPath) == written);
    }
}

TEST_F(MemoryTextsFile, AFolderOfThatNameGivesTheDefaultsAndStaysAnEmptyFolder) {
    std::filesystem::create_directory(testing::SettingsPath);

    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), testing::DefaultTexts);

    EXPECT_TRUE(std::filesystem::is_directory(testing::SettingsPath));
    EXPECT_TRUE(std::filesystem::is_empty(testing::SettingsPath));
    // The one entry is the folder made above. A default-constructed directory_iterator is the end,
    // so the distance is the number of entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory()),
                            std::filesystem::directory_iterator()),
              1)
        << "nothing else is created";
}

class MemoryTextsFileTable : public testing::InTemporaryWorkingDirectory,
                             public ::testing::WithParamInterface<testing::MemoryTextsCase> {};

TEST_P(MemoryTextsFileTable, GivesTheFourTexts) {
    const testing::MemoryTextsCase& c = GetParam();
    // A case without bytes leaves the path empty, so that loading meets no file and has to create
    // it.
    if (c.file) testing::writeFileBytes(testing::SettingsPath, *c.file);

    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), c.texts);

    // This covers both outcomes: a file that was there is unchanged, and a missing one now holds
    // exactly the bytes of a first start.
    EXPECT_EQ(testing::fileBytes(testing::SettingsPath),
              c.file ? *c.file : testing::CreatedFileBytes);
}

INSTANTIATE_TEST_SUITE_P(FileBytes, MemoryTextsFileTable,
                         ::testing::ValuesIn(testing::memoryTextsCases()),
                         [](const auto& info) { return info.param.name; });

using SettingsFileSeam = testing::InTemporaryWorkingDirectory;

TEST_F(SettingsFileSeam, ARefusedReadSaysWhetherThereIsNoFileOrItCannotBeRead) {
    // One object serves all three attempts, so the reason has to belong to the latest refusal:
    // NoFile, then Unreadable for the folder, then NoFile again.
    const auto file = makeSettingsFile();
    EXPECT_FALSE(file->openForReading());
    EXPECT_EQ(file->whyNotOpened(), ReadRefusal::NoFile);

    std::filesystem::create_directory(testing::SettingsPath);
    EXPECT_FALSE(file->openForReading());
    EXPECT_EQ(file->whyNotOpened(), ReadRefusal::Unreadable);

    std::filesystem::remove(testing::SettingsPath);
    EXPECT_FALSE(file->openForReading());
    EXPECT_EQ(file->whyNotOpened(), ReadRefusal::NoFile) << "removed again";
}

TEST_F(SettingsFileSeam, ReadGivesUpToTheSizeAskedForThenZeroAtTheEnd) {
    testing::writeFileBytes(testing::SettingsPath, "ABCDEFG");
    const auto file = makeSettingsFile();
    ASSERT_TRUE(file->openForReading());
    // Four bytes of room for a file of seven: the reads give 4, then 3, then 0 as often as they
    // are repeated.
    std::array<char, 4> buffer{};

    EXPECT_EQ(file->read(buffer), 4u);
    EXPECT_EQ(std::string(buffer.data(), 4), "ABCD");
    EXPECT_EQ(file->read(buffer), 3u);
    // Only the first three bytes belong to this read, so the fourth is not looked at.
    EXPECT_EQ(std::string(buffer.data(), 3), "EFG");
    EXPECT_EQ(file->read(buffer), 0u);
    EXPECT_EQ(file->read(buffer), 0u);
    file->close();
    EXPECT_EQ(file->read(buffer), 0u) << "a closed file reads nothing";
}

TEST_F(SettingsFileSeam, CreateNewNeverReplacesAFileOrAFolder) {
    const auto file = makeSettingsFile();
    testing::writeFileBytes(testing::SettingsPath, "CQ");
    EXPECT_FALSE(file->createNew());
    EXPECT_EQ(testing::fileBytes(testing::SettingsPath), "CQ");

    std::filesystem::remove(testing::SettingsPath);
    std::filesystem::create_directory(testing::SettingsPath);
    EXPECT_FALSE(file->createNew());
    EXPECT_TRUE(std::filesystem::is_directory(testing::SettingsPath));
}

TEST_F(SettingsFileSeam, DiscardRemovesTheCreatedFile) {
    const auto file = makeSettingsFile();
    ASSERT_TRUE(file->createNew());
    EXPECT_TRUE(file->write("M1"));

    // No close() comes before this, so discard() has to cope with a file that is still open for
    // writing.
    file->discard();

    EXPECT_FALSE(std::filesystem::exists(testing::SettingsPath));
}

TEST_F(SettingsFileSeam, DiscardNeverRemovesAFileThatWasOnlyOpenedForReading) {
    testing::writeFileBytes(testing::SettingsPath, "CQ");
    const auto file = makeSettingsFile();
    ASSERT_TRUE(file->openForReading());

    // Tried both while the file is open and after close(), since neither state may turn a file
    // that was merely read into one to remove.
    file->discard();
    file->close();
    file->discard();

    EXPECT_EQ(testing::fileBytes(testing::SettingsPath), "CQ");
}

TEST_F(SettingsFileSeam, WriteToAFileOpenedForReadingFails) {
    testing::writeFileBytes(testing::SettingsPath, "CQ");
    const auto file = makeSettingsFile();
    ASSERT_TRUE(file->openForReading());

    EXPECT_FALSE(file->write("X"));
    file->close();

    EXPECT_EQ(testing::fileBytes(testing::SettingsPath), "CQ");
}

}  // namespace
}  // namespace pelorin
