// The Linux instance lock on real files and flock, in a folder of the test's own: two lock
// objects in one process hold two open files, which flock treats as two programs.

#include "instances/instance_lock_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

class PosixInstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorin-instances-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::unique_ptr<PosixInstanceLock> lock(const std::string& display = ":5") {
        return std::make_unique<PosixInstanceLock>(std::vector<RuntimeFolder>{{folder_}}, display);
    }

    std::string folder_;
};

TEST_F(PosixInstanceLockTest, TheFirstIsAloneAndEveryLaterOneBesideItUntilItHasEnded) {
    auto first = lock();
    auto pinned = lock();
    EXPECT_EQ(first->join(), JoinResult::Alone);
    EXPECT_EQ(pinned->join(), JoinResult::BesideOthers);
    // A start that leaves is not counted; one that stays is.
    auto deferring = lock();
    EXPECT_EQ(deferring->join(), JoinResult::BesideOthers);
    deferring->leave();
    first.reset();
    EXPECT_EQ(lock()->join(), JoinResult::BesideOthers);  // the pinned one still runs
    pinned.reset();
    EXPECT_EQ(lock()->join(), JoinResult::Alone);
    EXPECT_TRUE(fs::exists(folder_ + "/pelorin-touch-:5.lock"));
}

TEST_F(PosixInstanceLockTest, OnlyTheSameDisplayCountsUnderEachOfItsNames) {
    auto first = lock(":5");
    EXPECT_EQ(first->join(), JoinResult::Alone);
    EXPECT_EQ(lock(":6")->join(), JoinResult::Alone);
    EXPECT_EQ(lock(":5.0")->join(), JoinResult::BesideOthers);
    EXPECT_EQ(lock("unix:5")->join(), JoinResult::BesideOthers);
}

TEST_F(PosixInstanceLockTest, LaterStartsSeeTheWindowsOfTheInstancesThatRunOldestFirst) {
    auto first = lock();
    auto second = lock();
    auto looking = lock();
    ASSERT_EQ(first->join(), JoinResult::Alone);
    ASSERT_EQ(second->join(), JoinResult::BesideOthers);
    EXPECT_THAT(looking->announcedWindows(), IsEmpty());
    first->announceWindow(0x2a00007);
    second->announceWindow(0x3c00007);
    EXPECT_THAT(looking->announcedWindows(), ElementsAre(0x2a00007, 0x3c00007));
    first.reset();  // its window goes from the list with it
    EXPECT_THAT(looking->announcedWindows(), ElementsAre(0x3c00007));
}

TEST_F(PosixInstanceLockTest, TheWindowsOfInstancesThatEndedWithoutAWordGoWithTheNextFirst) {
    std::ofstream(folder_ + "/pelorin-touch-:5.windows") << "0x2a00007\n0x3c00007\n";
    auto first = lock();
    ASSERT_EQ(first->join(), JoinResult::Alone);
    EXPECT_THAT(lock()->announcedWindows(), IsEmpty());
}

TEST_F(PosixInstanceLockTest, AFolderOfAnotherUserOrThatOthersMayWriteToOrALinkIsPassedOver) {
    const std::string open = folder_ + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string group = folder_ + "/group";
    ASSERT_EQ(mkdir(group.c_str(), 0700), 0);
    ASSERT_EQ(chmod(group.c_str(), 0770), 0);
    const std::string link = folder_ + "/link";
    ASSERT_EQ(symlink(open.c_str(), link.c_str()), 0);
    const std::string missing = folder_ + "/missing";
    std::vector<std::string> refused = {open, group, link, missing};
    // Another user's own folder, mode 0700 as a runtime folder is (only root can give it away).
    const std::string others = folder_ + "/others";
    ASSERT_EQ(mkdir(others.c_str(), 0700), 0);
    if (chown(others.c_str(), getuid() + 1, getgid()) == 0) refused.push_back(others);

    for (const std::string& folder : refused) {
        PosixInstanceLock alone({{folder}}, ":5");
        EXPECT_EQ(alone.join(), JoinResult::Unavailable) << folder;
        EXPECT_THAT(alone.problem(), HasSubstr(folder));
    }
    EXPECT_FALSE(fs::exists(missing));  // a runtime folder is never made

    // The fallback folder is made, for this user alone, where it is missing.
    const std::string own = folder_ + "/own";
    PosixInstanceLock fallback({{open}, {own, true}}, ":5");
    EXPECT_EQ(fallback.join(), JoinResult::Alone);
    struct stat status {};
    ASSERT_EQ(lstat(own.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(own + "/pelorin-touch-:5.lock"));
    EXPECT_FALSE(fs::exists(open + "/pelorin-touch-:5.lock"));

    // Past a folder open to all and a link, a folder in a cache that was never made either.
    const std::string cached = folder_ + "/cache/pelorin-touch";
    PosixInstanceLock inCache({{open, true}, {link, true}, {cached, true}}, ":6");
    EXPECT_EQ(inCache.join(), JoinResult::Alone);
    for (const std::string& made : {folder_ + "/cache", cached}) {
        ASSERT_EQ(lstat(made.c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }
    EXPECT_TRUE(fs::exists(cached + "/pelorin-touch-:6.lock"));
}

}  // namespace
}  // namespace pelorin
