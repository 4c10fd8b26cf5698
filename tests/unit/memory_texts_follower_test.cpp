#include "settings/memory_texts_follower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_settings_file.h"
#include "tests/fakes/fake_settings_watch.h"
#include "text/utf8.h"

namespace pelorin {
namespace {

using std::chrono::milliseconds;
using testing::FakeSettingsFile;
using testing::FakeSettingsWatch;

constexpr SettingsChange BeingWritten = SettingsChange::BeingWritten;
constexpr SettingsChange Written = SettingsChange::Written;
constexpr SettingsChange FolderChanged = SettingsChange::FolderChanged;

// What becomes of the file at a step.
enum class Edit {
    None,
    Bytes,     // it holds `bytes` now
    HeldWith,  // it holds `bytes`, and the program that wrote them still has it open
    LetGo,     // that program has closed it
    Removed,
    Folder,  // a folder has taken its name
};

// One moment of a script: what becomes of the file, what the watch then tells, and what
// follows the run.
struct Step {
    int at;  // milliseconds after the start
    Edit edit;
    std::string bytes;
    std::vector<SettingsChange> changes;
    std::u16string m1;                           // the first text afterwards
    bool tries = false;                          // whether the run tried to open the file
    std::optional<int> wakeUpAt = std::nullopt;  // when the next run is due without a change
};

struct FollowCase {
    std::string name;
    std::optional<std::string> atStart;  // the file at the start; nullopt: none
    std::vector<Step> steps;
};

void PrintTo(const FollowCase& c, std::ostream* out) { *out << c.name; }

constexpr Edit None = Edit::None;
constexpr Edit Bytes = Edit::Bytes;

// clang-format off
const FollowCase FollowCases[] = {
    {"WrittenAndClosedIsReadAtOnce", "CQ\r\n",
     {{100, Bytes, "QRZ?\r\n", {BeingWritten}, u"CQ"},
      {101, None, "", {Written}, u"QRZ?", true}}},
    // An editor writes a copy and renames it onto the file's name.
    {"ReplacedByARenameIsReadAtOnce", "CQ\r\n",
     {{100, Bytes, "TEST\r\n", {Written}, u"TEST", true}}},
    // An editor that writes in place: nothing is read until it has closed the file.
    {"AFileBeingWrittenIsReadOnceItsWriterHasClosedIt", "CQ\r\n",
     {{100, Bytes, "TE", {BeingWritten, BeingWritten}, u"CQ"},
      {150, Bytes, "TEST DE N0CALL\r\n", {BeingWritten}, u"CQ"},
      {160, None, "", {Written}, u"TEST DE N0CALL", true}}},
    {"AWriteThatBeginsAfterACloseWaitsForTheNextClose", "CQ\r\n",
     {{100, Bytes, "TEST\r\n", {Written, BeingWritten}, u"CQ"},
      {120, None, "", {Written}, u"TEST", true}}},
    {"TheSameRulesAsAtTheStart", "CQ\r\n",
     {{100, Bytes, "\r\nQRZ?", {Written}, u"M1", true}}},
    // Windows names no file: any change in the folder reads it.
    {"AChangeInTheFolderReadsIt", "CQ\r\n",
     {{100, Bytes, "QRZ?\r\n", {FolderChanged}, u"QRZ?", true},
      {200, None, "", {FolderChanged}, u"QRZ?", true}}},
    {"ARemovedFileKeepsTheTextsLastReadUntilOneIsThereAgain", "CQ\r\n",
     {{100, Edit::Removed, "", {FolderChanged}, u"CQ", true},
      {200, Bytes, "QRZ?\r\n", {Written}, u"QRZ?", true}}},
    {"AFileMadeAtTheStartAndRemovedIsNotMadeAgain", std::nullopt,
     {{100, Edit::Removed, "", {FolderChanged}, u"M1", true}}},
    {"AFolderOfTheFilesNameKeepsTheTexts", "CQ\r\n",
     {{100, Edit::Folder, "", {Written}, u"CQ", true}}},
    // Windows: the editor that wrote the file still has it open, which keeps the read out.
    {"AFileHeldByAnotherProgramIsTriedAgainUntilItLetsGo", "CQ\r\n",
     {{100, Edit::HeldWith, "QRZ?\r\n", {FolderChanged}, u"CQ", true, 300},
      {300, None, "", {}, u"CQ", true, 500},
      {420, Edit::LetGo, "", {}, u"CQ", false, 500},
      {500, None, "", {}, u"QRZ?", true}}},
    {"AChangeWhileATryIsDueReadsAtOnce", "CQ\r\n",
     {{100, Edit::HeldWith, "QRZ?\r\n", {FolderChanged}, u"CQ", true, 300},
      {150, Edit::LetGo, "", {FolderChanged}, u"QRZ?", true}}},
    {"AWriteWhileATryIsDueWaitsForItsClose", "CQ\r\n",
     {{100, Edit::HeldWith, "QRZ?\r\n", {FolderChanged}, u"CQ", true, 300},
      {150, Edit::LetGo, "", {BeingWritten}, u"CQ"},
      {400, None, "", {}, u"CQ"},
      {410, None, "", {Written}, u"QRZ?", true}}},
    {"NothingToldNothingRead", "CQ\r\n",
     {{100, Bytes, "QRZ?\r\n", {}, u"CQ"}, {60'000, None, "", {}, u"CQ"}}},
};
// clang-format on

void apply(const Step& step, FakeSettingsFile& file) {
    switch (step.edit) {
    case Edit::None: break;
    case Edit::Bytes: file.content = step.bytes; break;
    case Edit::HeldWith:
        file.content = step.bytes;
        file.heldByAnother = true;
        break;
    case Edit::LetGo: file.heldByAnother = false; break;
    case Edit::Removed: file.content.reset(); break;
    case Edit::Folder:
        file.content.reset();
        file.isFolder = true;
        break;
    }
}

class FollowingTheFile : public ::testing::TestWithParam<FollowCase> {};

TEST_P(FollowingTheFile, ReadsTheTextsAgainWhereAChangeCallsForIt) {
    const FollowCase& c = GetParam();
    testing::CallLog log;
    FakeSettingsFile file(&log);
    file.content = c.atStart;
    FakeSettingsWatch watch;
    MemoryTextsFollower follower(file, &watch);
    follower.load();
    const int createdAtStart = file.createCount;
    const int writtenAtStart = file.writeCount;

    for (const Step& step : c.steps) {
        SCOPED_TRACE(step.at);
        apply(step, file);
        watch.changes = step.changes;
        log.clear();

        follower.run(TimePoint{} + milliseconds(step.at));

        EXPECT_EQ(encodeUtf8(follower.texts()[0]), encodeUtf8(step.m1));
        const bool tried = !log.entries().empty() &&
                           log.entries().front().starts_with("settings.openForReading");
        EXPECT_EQ(tried, step.tries);
        const std::optional<TimePoint> wakeUp =
            step.wakeUpAt ? std::optional(TimePoint{} + milliseconds(*step.wakeUpAt))
                          : std::nullopt;
        EXPECT_EQ(follower.nextWakeUp(), wakeUp);
        EXPECT_FALSE(file.isOpen());
    }
    // Never written to, never made again.
    EXPECT_EQ(file.createCount, createdAtStart);
    EXPECT_EQ(file.writeCount, writtenAtStart);
}

INSTANTIATE_TEST_SUITE_P(Scripts, FollowingTheFile, ::testing::ValuesIn(FollowCases),
                         [](const auto& info) { return info.param.name; });

TEST(MemoryTextsFollower, ReadsAllFourTextsAgainAndKeepsTheirObject) {
    FakeSettingsFile file;
    file.content = "CQ\r\nQRZ?\r\n";
    FakeSettingsWatch watch;
    MemoryTextsFollower follower(file, &watch);
    follower.load();
    const MemoryTexts& texts = follower.texts();
    ASSERT_EQ(texts, (MemoryTexts{u"CQ", u"QRZ?", u"M3", u"M4"}));

    file.content = "A\rB\nC\r\nD\r\nE\r\n";
    watch.changes = {Written};
    follower.run(TimePoint{});

    EXPECT_EQ(texts, (MemoryTexts{u"A", u"B", u"C", u"D"})) << "the same object, changed";
}

TEST(MemoryTextsFollower, WithoutAWatchTheTextsStayAsLoaded) {
    FakeSettingsFile file;
    file.content = "CQ\r\n";
    MemoryTextsFollower follower(file, nullptr);
    follower.load();
    file.content = "QRZ?\r\n";

    follower.run(TimePoint{} + std::chrono::hours(1));

    EXPECT_EQ(follower.texts()[0], u"CQ");
    EXPECT_EQ(follower.nextWakeUp(), std::nullopt);
}

// A file whose second line is 3 MiB long: read a piece a run, at the start and after a change,
// never more than a piece (and a buffer's bytes) in one run, the texts taking the place of the
// old ones only once all four are read.
TEST(MemoryTextsFollower, AHugeLineIsReadAPieceARunWhileTheLoopGoesOn) {
    const std::string huge(3 * 1024 * 1024, 'x');
    const MemoryTexts read{u"CQ", std::u16string(LineBytesKept, u'x'), u"B", u"C"};
    FakeSettingsFile file;
    file.content = "CQ\r\n" + huge + "\r\nB\r\nC";
    FakeSettingsWatch watch;
    MemoryTextsFollower follower(file, &watch);
    const std::size_t mostReadsARun = MemoryTextsFollower::ReadPiece / ReadBuffer::Size + 2;
    const auto readToTheEnd = [&](TimePoint from) {
        int runs = 0;
        for (TimePoint now = from; follower.reading() && runs < 1000; now += milliseconds(1)) {
            ASSERT_NE(follower.nextWakeUp(), std::nullopt);
            EXPECT_LE(*follower.nextWakeUp(), now) << "a reading goes on at once";
            EXPECT_TRUE(file.isOpen());
            file.readRequests.clear();
            follower.run(now);
            ++runs;
            EXPECT_LE(file.readRequests.size(), mostReadsARun) << "run " << runs;
        }
        EXPECT_GT(runs, static_cast<int>(huge.size() / MemoryTextsFollower::ReadPiece) - 1);
        EXPECT_FALSE(follower.reading());
    };

    follower.load();
    EXPECT_LE(file.readRequests.size(), mostReadsARun);
    EXPECT_EQ(follower.texts(), defaultMemoryTexts()) << "until the reading is complete";
    readToTheEnd(TimePoint{});
    EXPECT_EQ(follower.texts(), read);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(follower.nextWakeUp(), std::nullopt);

    // Changed while it is read: the reading begins anew, and what was read before the change
    // never shows.
    file.content = "QRZ?\r\n" + huge;
    watch.changes = {Written};
    follower.run(TimePoint{} + std::chrono::seconds(10));
    ASSERT_TRUE(follower.reading());
    follower.run(TimePoint{} + std::chrono::seconds(11));
    file.content = "TEST\r\n" + huge + "\nDE";
    watch.changes = {Written};
    follower.run(TimePoint{} + std::chrono::seconds(12));
    EXPECT_EQ(follower.texts(), read);
    readToTheEnd(TimePoint{} + std::chrono::seconds(13));
    EXPECT_EQ(follower.texts(),
              (MemoryTexts{u"TEST", std::u16string(LineBytesKept, u'x'), u"DE", u"M4"}));
}

}  // namespace
}  // namespace pelorin
