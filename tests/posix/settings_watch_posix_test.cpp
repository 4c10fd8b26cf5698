// The watch on the settings file's folder on Linux (settings_watch_posix.cpp) against inotify,
// in a temporary working directory of each test's own: what each way of changing the file
// tells, and that other files and the program's own reads tell nothing.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "settings/memory_texts.h"
#include "settings/settings_file.h"
#include "settings/settings_watch.h"
#include "tests/posix/working_directory.h"

namespace pelorin {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::SettingsPath;
using testing::writeFileBytes;

constexpr SettingsChange BeingWritten = SettingsChange::BeingWritten;
constexpr SettingsChange Written = SettingsChange::Written;

class PosixSettingsWatch : public testing::InTemporaryWorkingDirectory {
protected:
    void SetUp() override {
        InTemporaryWorkingDirectory::SetUp();
        writeFileBytes(SettingsPath, "CQ\r\n");
        watch_ = makeSettingsWatch();
        ASSERT_NE(watch_, nullptr);
        ASSERT_TRUE(watch_->readableDescriptor().has_value());
        EXPECT_EQ(watch_->signalledHandle(), nullptr);
    }

    // Whether the descriptor has something to read within the time: inotify queues its events
    // during the call that causes them, so what is not there at once does not come.
    bool readable(int milliseconds = 0) const {
        pollfd wanted{*watch_->readableDescriptor(), POLLIN, 0};
        return poll(&wanted, 1, milliseconds) == 1;
    }

    std::unique_ptr<SettingsWatch> watch_;
};

TEST_F(PosixSettingsWatch, AFileWrittenInPlaceTellsOfEachWriteAndThenOfItsClose) {
    const int file = open(SettingsPath.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "QRZ?", 4), 4);
    ASSERT_TRUE(readable());
    // The truncation and the write (told once where inotify joins them): still open.
    EXPECT_THAT(watch_->takeChanges(), AllOf(Not(IsEmpty()), Each(BeingWritten)));
    EXPECT_FALSE(readable()) << "taken";

    close(file);
    ASSERT_TRUE(readable());
    EXPECT_THAT(watch_->takeChanges(), ElementsAre(Written));
}

TEST_F(PosixSettingsWatch, AFileRenamedOntoItsNameTellsThatItIsWritten) {
    writeFileBytes("pelorin-touch.ini.new", "QRZ?\r\n");
    watch_->takeChanges();  // the other file's

    std::filesystem::rename("pelorin-touch.ini.new", SettingsPath);

    ASSERT_TRUE(readable());
    EXPECT_THAT(watch_->takeChanges(), ElementsAre(Written));
}

TEST_F(PosixSettingsWatch, OtherFilesRemovalAndTheProgramsOwnReadsTellNothing) {
    writeFileBytes("notes.txt", "73");
    std::filesystem::rename("notes.txt", "notes.old");
    EXPECT_THAT(watch_->takeChanges(), IsEmpty());

    const auto file = makeSettingsFile();
    EXPECT_EQ(loadMemoryTexts(*file)[0], u"CQ");
    EXPECT_FALSE(readable()) << "a read is no change";

    // What was read last stays; the removal needs no read.
    std::filesystem::remove(SettingsPath);
    EXPECT_FALSE(readable());
    EXPECT_THAT(watch_->takeChanges(), IsEmpty());
}

TEST_F(PosixSettingsWatch, TheFileMadeAgainAfterItsRemovalTellsOfItsClose) {
    std::filesystem::remove(SettingsPath);
    writeFileBytes(SettingsPath, "QRZ?\r\n");
    ASSERT_TRUE(readable());
    const std::vector<SettingsChange> changes = watch_->takeChanges();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), Written);
}

}  // namespace
}  // namespace pelorin
