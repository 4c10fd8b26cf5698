// The POSIX settings file (settings_file_posix.cpp) and loadMemoryTexts over it, against the
// file system. Each test runs in its own temporary working directory.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "settings/memory_texts.h"
#include "settings/memory_texts_follower.h"
#include "settings/settings_file.h"
#include "tests/posix/private_mounts.h"
#include "tests/posix/working_directory.h"
// After the working-directory helpers, which it uses.
#include "tests/unit/settings_file_seam_tests.h"

namespace pelorin {
namespace {

using testing::CreatedFileBytes;
using ::testing::ElementsAre;
using testing::fileBytes;
using testing::InTemporaryWorkingDirectory;
using ::testing::IsEmpty;
using testing::lastWriteTime;
using testing::makeOld;
using testing::namesIn;
using testing::SettingsPath;
using testing::writeFileBytes;

const MemoryTexts Defaults = testing::DefaultTexts;

// Another program's descriptor of the settings file.
class OtherOpener {
public:
    // Without O_CREAT, a missing file leaves -1 here, and lock() would then fail just as it does
    // for a held lock. Tests that expect a refusal therefore check isOpen() first. flock locks
    // belong to the open file description, so this second open conflicts with the settings file's
    // own even inside one process.
    OtherOpener() : descriptor_(open(SettingsPath.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~OtherOpener() {
        // Closing the only descriptor of this open file also releases its lock, so the end of a
        // test's block is the moment the other program lets go.
        if (descriptor_ >= 0) close(descriptor_);
    }
    // A copy would close the same descriptor number twice.
    OtherOpener(const OtherOpener&) = delete;
    OtherOpener& operator=(const OtherOpener&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    // Whether it gets the exclusive lock now (and then holds it).
    bool lock() { return flock(descriptor_, LOCK_EX | LOCK_NB) == 0; }

private:
    int descriptor_;
};

TEST_F(MemoryTextsFile, AFirstStartCreatesTheFileWithTheSixteenBytesReadableByAll) {
    // The permission bits of a new file depend on the umask of whoever runs the tests. With 022, a
    // file asked for with 0666 comes out as 0644.
    const mode_t previous = umask(022);
    const auto file = makeSettingsFile();

    EXPECT_EQ(loadMemoryTexts(*file), Defaults);

    // The umask belongs to the whole process, so it is put back before the first ASSERT, which may
    // leave the test early.
    umask(previous);
    EXPECT_EQ(fileBytes(SettingsPath), CreatedFileBytes) << "written at once";
    struct stat status {};
    ASSERT_EQ(stat(SettingsPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    // `file` is still alive here, so a free lock means that loading closed the file itself,
    // without help from the destructor.
    OtherOpener editor;
    EXPECT_TRUE(editor.lock()) << "closed again: nothing holds it";
}

TEST_F(MemoryTextsFile, ALinkToNothingOfThatNameIsLeftAsItIs) {
    // A plain O_CREAT open would follow the dangling link and create elsewhere.ini. The two checks
    // tell these apart: is_symlink looks at the link itself, while exists follows it.
    std::filesystem::create_symlink("elsewhere.ini", SettingsPath);

    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), Defaults);

    EXPECT_TRUE(std::filesystem::is_symlink(SettingsPath));
    EXPECT_FALSE(std::filesystem::exists("elsewhere.ini"));
}

TEST_F(MemoryTextsFile, AFileThatAnotherProgramHoldsLockedGivesTheDefaults) {
    writeFileBytes(SettingsPath, "CQ\r\n");
    // With the time set back, even a write of the same bytes would show as a changed modification
    // time.
    makeOld(SettingsPath);
    const auto written = lastWriteTime(SettingsPath);
    {
        OtherOpener other;
        ASSERT_TRUE(other.lock());

        EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), Defaults);
    }
    EXPECT_EQ(fileBytes(SettingsPath), "CQ\r\n");
    EXPECT_EQ(lastWriteTime(SettingsPath), written);
    // The file has one line, so only the first text comes from it and the other three keep their
    // defaults.
    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), (MemoryTexts{u"CQ", u"M2", u"M3", u"M4"}))
        << "once the other program has let go of it";
}

TEST_F(MemoryTextsFile, AWorkingDirectoryThatCannotBeWrittenGivesTheDefaultsAndStaysEmpty) {
    if (std::string why; !testing::enterPrivateMountNamespace(why)) GTEST_SKIP() << why;
    testing::makeReadOnly(directory());
    std::filesystem::current_path(directory());  // onto the mount, from the folder beneath it
    // If the directory could still be written, the rest of the test would prove nothing.
    ASSERT_NE(mkdir("probe", 0755), 0) << "the directory is not read-only";

    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), Defaults);

    EXPECT_THAT(namesIn(directory()), IsEmpty());
}

TEST_F(MemoryTextsFile, AFullDiskLeavesNoFileBehindAndGivesTheDefaults) {
    if (std::string why; !testing::enterPrivateMountNamespace(why)) GTEST_SKIP() << why;
    testing::makeFull(directory());
    std::filesystem::current_path(directory());  // onto the mount, from the folder beneath it
    const auto file = makeSettingsFile();
    // This shows that the failure to come lies in writing the bytes and not in creating the file.
    ASSERT_TRUE(file->createNew()) << "a full disk still takes a new, empty file";
    // The trial file has to go, so that the load below starts without a settings file and creates
    // its own.
    file->discard();

    EXPECT_EQ(loadMemoryTexts(*file), Defaults);

    EXPECT_THAT(namesIn(directory()), ElementsAre("filler"));
}

// --- the seam's operations -------------------------------------------------------------

using PosixSettingsFile = InTemporaryWorkingDirectory;

TEST_F(PosixSettingsFile, OpenForReadingHoldsTheLockUntilItCloses) {
    const auto file = makeSettingsFile();
    EXPECT_FALSE(file->openForReading());
    EXPECT_FALSE(std::filesystem::exists(SettingsPath)) << "opening creates nothing";

    writeFileBytes(SettingsPath, "CQ");
    ASSERT_TRUE(file->openForReading());
    // The lock is advisory: the open succeeds while the file is held, and only the attempt to lock
    // it is refused.
    OtherOpener other;
    ASSERT_TRUE(other.isOpen());
    EXPECT_FALSE(other.lock());

    file->close();
    EXPECT_TRUE(other.lock());
}

TEST_F(PosixSettingsFile, AFileThatAnotherProgramHoldsLockedIsHeldByAnother) {
    writeFileBytes(SettingsPath, "CQ");
    const auto file = makeSettingsFile();
    {
        OtherOpener other;
        ASSERT_TRUE(other.lock());
        EXPECT_FALSE(file->openForReading());
        EXPECT_EQ(file->whyNotOpened(), ReadRefusal::HeldByAnother);
    }
    EXPECT_TRUE(file->openForReading()) << "once it has let go";
}

TEST_F(PosixSettingsFile, AFileThatMayNotBeReadIsUnreadable) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    writeFileBytes(SettingsPath, "CQ");
    std::filesystem::permissions(SettingsPath, std::filesystem::perms::none);
    const auto file = makeSettingsFile();
    EXPECT_FALSE(file->openForReading());
    EXPECT_EQ(file->whyNotOpened(), ReadRefusal::Unreadable);
}

TEST_F(PosixSettingsFile, ACreatedFileIsLockedUntilItIsClosed) {
    const auto file = makeSettingsFile();
    ASSERT_TRUE(file->createNew());
    OtherOpener other;
    ASSERT_TRUE(other.isOpen());
    EXPECT_FALSE(other.lock());
    // Successive writes follow on from each other: "AB" and then "CD" give "ABCD".
    EXPECT_TRUE(file->write("AB"));
    EXPECT_TRUE(file->write("CD"));
    file->close();

    EXPECT_TRUE(other.lock());
    EXPECT_EQ(fileBytes(SettingsPath), "ABCD");
}

TEST_F(PosixSettingsFile, TheDestructorClosesAnOpenFile) {
    writeFileBytes(SettingsPath, "CQ");
    {
        const auto file = makeSettingsFile();
        ASSERT_TRUE(file->openForReading());
    }
    OtherOpener other;
    EXPECT_TRUE(other.lock());
}

// The resident memory of this process, from /proc; nothing where /proc cannot tell.
std::optional<std::size_t> residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (!(statm >> size >> resident)) return std::nullopt;
    // statm counts in pages: 500 resident pages of 4096 bytes are 2,048,000 bytes.
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A second line of 64 MiB, read at the start as the event loop does: the program grows by no
// more than a few MB, and no run holds the loop for more than a few ms. The bounds here are
// far above that, the figures themselves in bench/run; read whole, the line costs 200 MB and
// seconds.
TEST_F(MemoryTextsFile, AHugeLineNeitherGrowsTheProgramNorHoldsItsLoop) {
    {
        // The block ends the stream's life, so the file is flushed and closed before anything
        // reads it.
        std::ofstream out(SettingsPath, std::ios::binary);
        out << "CQ\r\n";
        const std::string mebibyte(1024 * 1024, 'x');
        for (int i = 0; i < 64; ++i) out << mebibyte;
        out << "\r\nB\r\n";
        ASSERT_TRUE(out.good());
    }
    // The baseline is taken after the file is written, so that growth is counted from the load
    // onwards.
    const std::optional<std::size_t> before = residentBytes();
    if (!before) GTEST_SKIP() << "/proc/self/statm cannot be read here";
    const auto file = makeSettingsFile();
    MemoryTextsFollower follower(*file, nullptr);
    std::size_t grown = 0;
    std::chrono::steady_clock::duration longestHold{};
    const auto measure = [&](const auto& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        // The longest single step is kept, not the sum, since one long step is what would stall an
        // event loop. The clock is read before /proc, so that reading is not timed.
        longestHold = std::max(longestHold, std::chrono::steady_clock::now() - start);
        const std::size_t resident = residentBytes().value_or(*before);
        // The sizes are unsigned: a process that shrank below the baseline would wrap to a huge
        // growth, so it counts as 0.
        grown = std::max(grown, resident > *before ? resident - *before : 0);
    };

    measure([&] { follower.load(); });
    // The cap ends the test if reading never finishes. The 67,108,864 bytes of the long line fit
    // within it at about 672 bytes a run.
    for (int runs = 0; follower.reading() && runs < 100000; ++runs) {
        measure([&] { follower.run(std::chrono::steady_clock::now()); });
    }

    // The long line is cut to its first LineBytesKept bytes, each 'x' one UTF-16 unit, and the
    // rest is skipped up to its line end. So "B" is still the third text, and the absent fourth
    // line leaves M4.
    EXPECT_EQ(follower.texts(),
              (MemoryTexts{u"CQ", std::u16string(LineBytesKept, u'x'), u"B", u"M4"}));
    // Half the length of the long line, so keeping all of it in memory would fail here.
    EXPECT_LT(grown, std::size_t{32} * 1024 * 1024);
    EXPECT_LT(longestHold, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace pelorin
