/*
 * Checks the text the instance files rest on: the lock and window list named after the display,
 * the folders they may go in, in order of preference, and the list's format of one hexadecimal
 * number per line. Environment values and user ids are passed in as arguments, so the cases need
 * no real display, session or folder.
 */
#include "instances/instance_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The key drops the screen number after the dot and a leading "unix", but keeps a real host name.
// Each slash becomes an underscore, since the key is part of a file name.
TEST(InstanceFiles, OneDisplayUnderEachOfItsNamesGivesOneFileName) {
    struct Case {
        const char* display;
        const char* key;
    };
    for (const Case& c : std::vector<Case>{
             {":0", ":0"},
             {":0.0", ":0"},
             {":0.1", ":0"},  // another screen of the same display
             {"unix:0", ":0"},
             {":12", ":12"},
             {"keyboard-pc:10.0", "keyboard-pc:10"},
             {"[::1]:3", "[::1]:3"},
             {"/private/tmp/com.apple.launchd.x/org.xquartz:0",
              "_private_tmp_com.apple.launchd.x_org.xquartz:0"},
         }) {
        EXPECT_EQ(displayKey(c.display), c.key) << c.display;
    }
    const InstanceFileNames names = instanceFileNames("/run/user/1000", ":0.0");
    EXPECT_EQ(names.lock, "/run/user/1000/pelorin-touch-:0.lock");
    EXPECT_EQ(names.windows, "/run/user/1000/pelorin-touch-:0.windows");
    // A slash at the end of the folder is not doubled.
    EXPECT_EQ(instanceFileNames("/run/user/1000/", ":1").lock,
              "/run/user/1000/pelorin-touch-:1.lock");
}

TEST(InstanceFiles, TheRuntimeFolderFirstThenAFolderOfTheUsersOwnInTmp) {
    const std::vector<RuntimeFolder> withRuntime = runtimeFolderCandidates("/run/user/1000", 1000);
    ASSERT_EQ(withRuntime.size(), 2u);
    EXPECT_EQ(withRuntime[0].path, "/run/user/1000");
    EXPECT_FALSE(withRuntime[0].madeWhereMissing);  // the session's to make, never ours
    EXPECT_EQ(withRuntime[1].path, "/tmp/pelorin-touch-1000");
    EXPECT_TRUE(withRuntime[1].madeWhereMissing);
    // Unset, empty or relative: not a runtime folder.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "run/user/0"}) {
        const std::vector<RuntimeFolder> folders = runtimeFolderCandidates(unusable, 0);
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders[0].path, "/tmp/pelorin-touch-0");
    }
}

// Where another user has taken /tmp/pelorin-touch-<uid>: a folder in the user's cache.
TEST(InstanceFiles, LastAFolderInTheUsersCacheWhereThereIsOne) {
    struct Case {
        const char* xdgCacheHome;
        const char* home;
        const char* folder;  // nullptr: none
    };
    const Case cases[] = {
        {"/home/op/.cache-elsewhere", "/home/op", "/home/op/.cache-elsewhere/pelorin-touch"},
        {"/home/op/.cache/", nullptr, "/home/op/.cache/pelorin-touch"},
        {nullptr, "/home/op", "/home/op/.cache/pelorin-touch"},
        {"relative/cache", "/home/op/", "/home/op/.cache/pelorin-touch"},
        {"", "", nullptr},
        {nullptr, "home/op", nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<RuntimeFolder> folders =
            runtimeFolderCandidates(nullptr, 1000, c.xdgCacheHome, c.home);
        SCOPED_TRACE(c.folder != nullptr ? c.folder : "none");
        // The folder in /tmp is there in each case; an absolute XDG cache path wins over the home
        // folder, a relative or empty one falls back to it, and without either the list ends after
        // /tmp.
        ASSERT_EQ(folders.size(), c.folder != nullptr ? 2u : 1u);
        EXPECT_EQ(folders[0].path, "/tmp/pelorin-touch-1000");
        if (c.folder == nullptr) continue;
        EXPECT_EQ(folders[1].path, c.folder);
        EXPECT_TRUE(folders[1].madeWhereMissing);
    }
}

TEST(InstanceFiles, TheWindowListKeepsItsOrderAndPassesOverWhatIsNoWindow) {
    EXPECT_EQ(formatWindowList(std::vector<InstanceWindow>{0x2a00007, 0x1e00003}),
              "0x2a00007\n0x1e00003\n");
    EXPECT_THAT(parseWindowList("0x2a00007\n0x1e00003\n"), ElementsAre(0x2a00007, 0x1e00003));
    EXPECT_THAT(parseWindowList("0x2a00007"), ElementsAre(0x2a00007));  // no line end
    // Passed over in turn: zero, a number without 0x, 0x without digits, digits that are not
    // hexadecimal, a trailing space, an empty line and a number too long for 64 bits. The bad
    // lines do not stop the reading, so the 0x5 after them is still found.
    EXPECT_THAT(parseWindowList("0x0\n12\n0x\n0xzz\n0x12 \n\n0xffffffffffffffffff\n0x5\n"),
                ElementsAre(0x5));
    EXPECT_THAT(parseWindowList(""), IsEmpty());
    EXPECT_EQ(formatWindowList({}), "");
}

}  // namespace
}  // namespace pelorin
