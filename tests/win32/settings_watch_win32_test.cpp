// The watch on the settings file's folder on Win32 (settings_watch_win32.cpp) against Wine's
// change notifications, in a temporary working directory of each test's own: a write, a
// rename onto the file's name and a removal each signal its handle, and a take renews it.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "settings/settings_watch.h"
#include "tests/win32/working_directory.h"

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using testing::SettingsPath;
using testing::writeFileBytes;

constexpr DWORD Deadline = 10'000;  // milliseconds: Wine's server tells of a change at once

class Win32SettingsWatch : public testing::InTemporaryWorkingDirectory {
protected:
    void SetUp() override {
        InTemporaryWorkingDirectory::SetUp();
        writeFileBytes(SettingsPath, "CQ\r\n");
        watch_ = makeSettingsWatch();
        ASSERT_NE(watch_, nullptr);
        ASSERT_NE(watch_->signalledHandle(), nullptr);
        EXPECT_FALSE(watch_->readableDescriptor().has_value());
    }

    // Waits for the handle; then takes what it tells.
    void expectFolderChanged() {
        ASSERT_EQ(WaitForSingleObject(watch_->signalledHandle(), Deadline), WAIT_OBJECT_0);
        EXPECT_THAT(watch_->takeChanges(), ElementsAre(SettingsChange::FolderChanged));
    }

    std::unique_ptr<SettingsWatch> watch_;
};

TEST_F(Win32SettingsWatch, NothingChangedSignalsNothingAndTakesNothing) {
    EXPECT_EQ(WaitForSingleObject(watch_->signalledHandle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(watch_->takeChanges().empty());
}

TEST_F(Win32SettingsWatch, AWriteARenameAndARemovalEachSignalItAgain) {
    writeFileBytes(SettingsPath, "QRZ?\r\n");
    expectFolderChanged();

    writeFileBytes(L"pelorin-touch.ini.new", "TEST\r\n");
    expectFolderChanged();
    ASSERT_TRUE(
        MoveFileExW(L"pelorin-touch.ini.new", SettingsPath.c_str(), MOVEFILE_REPLACE_EXISTING));
    expectFolderChanged();

    ASSERT_TRUE(DeleteFileW(SettingsPath.c_str()));
    expectFolderChanged();
}

}  // namespace
}  // namespace pelorin
