/*
 * Checks the way from file bytes to the four memory texts at two levels: readTextLine over a
 * ReadBuffer, for cutting lines and joining pieces, and loadMemoryTexts, for when the file is
 * read, created or discarded. Both work on a FakeSettingsFile that a test first fills with bytes,
 * limits or failures and afterwards asks for its bytes, counters and log. The line tests open the
 * fake before they read through a buffer, while loadMemoryTexts opens and closes the file itself.
 * In each failure arranged here four texts still come back, and a file that was there before keeps
 * its bytes.
 */
#include "settings/memory_texts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_settings_file.h"
#include "tests/unit/memory_texts_cases.h"

namespace pelorin {
namespace {

using testing::CallLog;
using ::testing::ElementsAre;
using testing::FakeSettingsFile;
using testing::MemoryTextsCase;

// Four lines of two characters, CR and LF: 16 bytes, the size that the call log must show for the
// one write.
const std::string CreatedFileBytes =
    "\x4D\x31\x0D\x0A\x4D\x32\x0D\x0A\x4D\x33\x0D\x0A\x4D\x34\x0D\x0A";
// Each default belongs to its place: a file with only a first line still gets M2, M3 and M4 for
// the others.
const MemoryTexts Defaults = {u"M1", u"M2", u"M3", u"M4"};

// --- the table: file bytes to the four texts ------------------------------------------

class MemoryTextsTable : public ::testing::TestWithParam<MemoryTextsCase> {};

TEST_P(MemoryTextsTable, GivesTheFourTexts) {
    const MemoryTextsCase& c = GetParam();
    FakeSettingsFile file;
    file.content = c.file;

    EXPECT_EQ(loadMemoryTexts(file), c.texts);

    EXPECT_FALSE(file.isOpen());
    // The case decides which path is checked: a file that is there, even an empty one, is only
    // read, and a missing one is created.
    if (c.file) {
        EXPECT_EQ(file.content, c.file) << "an existing file is never written";
        // The counters can tell of a write that left the same bytes, which the comparison above
        // cannot see.
        EXPECT_EQ(file.createCount, 0);
        EXPECT_EQ(file.writeCount, 0);
    } else {
        EXPECT_EQ(file.content, CreatedFileBytes);
    }
}

TEST_P(MemoryTextsTable, GivesTheSameTextsWhateverPiecesTheFileIsReadIn) {
    const MemoryTextsCase& c = GetParam();
    // Pieces of 1 to 3 bytes break line ends and characters at their inner borders. Pieces of 4095
    // end at offset 9 or 0 of the long case's 18-byte piece, and offset 9 lies inside the euro
    // sign.
    for (const std::size_t pieces : {1u, 2u, 3u, 1000u, 4095u}) {
        // Byte by byte, the long line would take long under the sanitizers.
        if (pieces < 1000 && c.file && c.file->size() > 65536) continue;
        SCOPED_TRACE(pieces);
        FakeSettingsFile file;
        file.content = c.file;
        // Each read now gives less than the 4096 bytes asked for. A short read must not pass for
        // the end of the file; only a read of 0 bytes or a failed one is the end.
        file.maxReadSize = pieces;
        EXPECT_EQ(loadMemoryTexts(file), c.texts);
    }
}

// GoogleTest takes the name of each case into the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(FileBytes, MemoryTextsTable,
                         ::testing::ValuesIn(testing::memoryTextsCases()),
                         [](const auto& info) { return info.param.name; });

// --- reading lines ---------------------------------------------------------------------

TEST(ReadTextLine, ReadsTheFileInPiecesOf4096Bytes) {
    FakeSettingsFile file;
    file.content = std::string(10000, 'A');
    // The file must be open before the buffer reads from it. ASSERT stops the test here, as the
    // checks below would say nothing about a file that did not open.
    ASSERT_TRUE(file.openForReading());
    ReadBuffer buffer(file);

    EXPECT_EQ(readTextLine(buffer), std::u16string(10000, u'A'));
    // The reads give 4096, 4096, 1808 and 0 bytes. Without a line end, only the 0 tells that the
    // line is complete.
    EXPECT_THAT(file.readRequests, ElementsAre(4096, 4096, 4096, 4096));
}

TEST(ReadTextLine, AtTheEndOfTheFileGivesAnEmptyLineEachTimeWithoutReadingAgain) {
    FakeSettingsFile file;
    file.content = "A\r\n";
    ASSERT_TRUE(file.openForReading());
    ReadBuffer buffer(file);

    EXPECT_EQ(readTextLine(buffer), u"A");
    // The end of the file looks just like an empty line to the caller, which is why both lead to
    // the default text.
    EXPECT_EQ(readTextLine(buffer), u"");
    EXPECT_EQ(readTextLine(buffer), u"");
    EXPECT_EQ(readTextLine(buffer), u"");
    EXPECT_EQ(file.readRequests.size(), 2u) << "one read with the bytes, one that gave 0";
}

TEST(ReadTextLine, ALineEndSplitAcrossTwoReadsIsOneLineEnd) {
    FakeSettingsFile file;
    // The CR is byte 4096, the last of the first read, and the LF comes first in the second. Taken
    // for a line end of its own, the LF would give an empty line before B.
    file.content = std::string(4095, 'A') + "\r\nB";
    ASSERT_TRUE(file.openForReading());
    ReadBuffer buffer(file);

    EXPECT_EQ(readTextLine(buffer), std::u16string(4095, u'A'));
    EXPECT_EQ(readTextLine(buffer), u"B");
    EXPECT_EQ(readTextLine(buffer), u"");
}

TEST(ReadTextLine, ACharacterSplitAcrossTwoReadsIsKept) {
    FakeSettingsFile file;
    // The first read ends after two of the three bytes of the euro sign, so the decoder must carry
    // them over to the next read.
    file.content = std::string(4094, 'A') + "\xE2\x82\xAC";
    ASSERT_TRUE(file.openForReading());
    ReadBuffer buffer(file);

    EXPECT_EQ(readTextLine(buffer), std::u16string(4094, u'A') + u"€");
}

TEST(ReadTextLine, AFailedReadEndsTheFileForGood) {
    FakeSettingsFile file;
    file.content = "ABC\r\nDEF\r\n";
    // The first read gives the two bytes before this position, and the second one fails.
    file.readFailsAt = 2;
    ASSERT_TRUE(file.openForReading());
    ReadBuffer buffer(file);

    EXPECT_EQ(readTextLine(buffer), u"AB");
    file.readFailsAt.reset();  // the file would give more now, but is not read again
    EXPECT_EQ(readTextLine(buffer), u"");
    EXPECT_EQ(readTextLine(buffer), u"");
    // The buffer remembers the failure as it does the end of the file: the two later calls ask for
    // nothing.
    EXPECT_EQ(file.readRequests.size(), 2u);
}

TEST(ReadTextLine, ACharacterCutByAFailedReadIsDropped) {
    FakeSettingsFile file;
    file.content = "A\xE2\x82\xAC\r\n";
    // A and two of the euro sign's three bytes arrive. The rest is dropped without a U+FFFD, as at
    // a real end of the file.
    file.readFailsAt = 3;
    ASSERT_TRUE(file.openForReading());
    ReadBuffer buffer(file);

    EXPECT_EQ(readTextLine(buffer), u"A");
}

// --- loading and creating the file -----------------------------------------------------

TEST(LoadMemoryTexts, TheCreatedFileHoldsTheSixteenBytes) {
    // The bytes and the texts come from two functions and must agree: otherwise the start that
    // creates the file would give other texts than the next start, which reads it.
    EXPECT_EQ(defaultSettingsFileContent(), CreatedFileBytes);
    EXPECT_EQ(defaultMemoryTexts(), Defaults);
}

TEST(LoadMemoryTexts, WithoutAFileCreatesItWritesTheSixteenBytesAtOnceAndClosesIt) {
    CallLog log;
    FakeSettingsFile file(&log);

    EXPECT_EQ(loadMemoryTexts(file), Defaults);

    // No read follows the creation: the defaults are returned without going through the file.
    EXPECT_THAT(log.entries(),
                ElementsAre("settings.openForReading failed", "settings.createNew ok",
                            "settings.write 16 ok", "settings.close"));
    EXPECT_EQ(file.content, CreatedFileBytes);
    EXPECT_FALSE(file.isOpen()) << "nothing stays open for the shutdown";
}

TEST(LoadMemoryTexts, AnExistingFileIsReadAndClosedAndNothingIsWritten) {
    CallLog log;
    FakeSettingsFile file(&log);
    file.content = "CQ\r\n";

    EXPECT_EQ(loadMemoryTexts(file), (MemoryTexts{u"CQ", u"M2", u"M3", u"M4"}));

    // The 4 bytes hold one line. Looking for the second asks once more and gets 0, and the
    // remaining lines need no further read.
    EXPECT_THAT(log.entries(), ElementsAre("settings.openForReading ok", "settings.read 4096 -> 4",
                                           "settings.read 4096 -> 0", "settings.close"));
    EXPECT_EQ(file.content, "CQ\r\n");
}

TEST(LoadMemoryTexts, AnExistingEmptyFileGivesTheDefaultsAndStaysEmpty) {
    FakeSettingsFile file;
    file.content = "";

    EXPECT_EQ(loadMemoryTexts(file), Defaults);
    EXPECT_EQ(file.content, "");
    EXPECT_EQ(file.writeCount, 0);
}

// A settings file that neither opens for reading nor can be created.
struct UnopenableCase {
    const char* name;
    // Runs before the load and sets up the obstacle on the fake.
    std::function<void(FakeSettingsFile&)> arrange;
    std::optional<std::string> contentAfter;  // the file's bytes afterwards, as before
    bool folderAfter = false;                 // a folder of its name afterwards, as before
    friend void PrintTo(const UnopenableCase& c, std::ostream* out) { *out << c.name; }
};

class UnopenableSettingsFile : public ::testing::TestWithParam<UnopenableCase> {};

TEST_P(UnopenableSettingsFile, GivesTheDefaultsAndLeavesTheFolderAsItWas) {
    CallLog log;
    FakeSettingsFile file(&log);
    GetParam().arrange(file);

    EXPECT_EQ(loadMemoryTexts(file), Defaults);

    // Neither a write, a close nor a discard may follow, as no file was opened or created.
    EXPECT_THAT(log.entries(),
                ElementsAre("settings.openForReading failed", "settings.createNew failed"));
    EXPECT_EQ(file.content, GetParam().contentAfter);
    EXPECT_EQ(file.isFolder, GetParam().folderAfter);
}

INSTANTIATE_TEST_SUITE_P(
    LoadMemoryTexts, UnopenableSettingsFile,
    ::testing::Values(UnopenableCase{"AFolderOfThatName",
                                     [](FakeSettingsFile& file) { file.isFolder = true; },
                                     std::nullopt, true},
                      UnopenableCase{"AFileThatAnotherProgramHoldsOpen",
                                     [](FakeSettingsFile& file) {
                                         // Opening fails here as it does for a missing file, so
                                         // the load goes on to createNew; its refusal is what
                                         // keeps these bytes.
                                         file.content = "CQ\r\n";
                                         file.heldByAnother = true;
                                     },
                                     "CQ\r\n"},
                      UnopenableCase{"AFolderThatCannotBeWritten",
                                     [](FakeSettingsFile& file) { file.folderWritable = false; },
                                     std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadMemoryTexts, ACreatedFileThatCannotTakeTheSixteenBytesIsRemovedAgain) {
    // No room, room for a part, and room for all but one of the 16 bytes.
    for (const std::size_t space : {0u, 5u, 15u}) {
        SCOPED_TRACE(space);
        CallLog log;
        FakeSettingsFile file(&log);
        file.spaceLeft = space;

        EXPECT_EQ(loadMemoryTexts(file), Defaults);

        // The discard takes the place of the close. If 5 bytes stayed behind, the next start would
        // find an existing file and read M1 and a lone M from it.
        EXPECT_THAT(log.entries(),
                    ElementsAre("settings.openForReading failed", "settings.createNew ok",
                                "settings.write 16 failed", "settings.discard"));
        EXPECT_FALSE(file.content) << "a creation that fails leaves nothing behind";
        EXPECT_FALSE(file.isOpen());
    }
}

TEST(LoadMemoryTexts, AReadThatFailsAnywhereLeavesTheDefaultsForTheRestAndCreatesNothing) {
    const std::string bytes = "CQ\r\nDE\r\n73\r\nQRZ\r\n";
    const MemoryTexts whole = {u"CQ", u"DE", u"73", u"QRZ"};
    // The bytes number 17, so the failure moves from before the first byte to behind the last one,
    // in 18 rounds.
    for (std::size_t failAt = 0; failAt <= bytes.size(); ++failAt) {
        SCOPED_TRACE(failAt);
        FakeSettingsFile file;
        file.content = bytes;
        file.readFailsAt = failAt;
        FakeSettingsFile truncated;
        // The same file ending where the read fails. For failAt 5 it holds CQ, a line end and D,
        // which gives CQ, D, M3 and M4. At 0 it is an empty file, not a missing one.
        truncated.content = bytes.substr(0, failAt);

        const MemoryTexts texts = loadMemoryTexts(file);

        EXPECT_EQ(texts, loadMemoryTexts(truncated)) << "a failed read is the end of the file";
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(texts[i] == whole[i] || texts[i] == Defaults[i] ||
                        whole[i].starts_with(texts[i]));
        }
        EXPECT_EQ(file.content, bytes);
        // A file that opened but cannot be read is not a missing file, so nothing may be created
        // in its place.
        EXPECT_EQ(file.createCount, 0);
    }
}

}  // namespace
}  // namespace pelorin
