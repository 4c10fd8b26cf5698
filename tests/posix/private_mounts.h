#pragma once

// Mounts that only this test process sees. The process enters a private mount namespace
// (root only; a test that needs one skips otherwise), so bind mounts, read-only folders and
// masked devices vanish with it and touch nothing outside.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace pelorin::testing {

// Moves the calling process into a mount namespace of its own whose mounts are private; why
// that is impossible here, or "" once it is done (in the words of unshare(1), whose reasons the
// scripts' tests give). Without CAP_SYS_ADMIN (not root, a container) there is no namespace; in a
// chroot whose root is no mount point its mounts cannot be made private, and a mount would then
// reach the machine's own: a test skips in either case.
inline std::string makePrivateMountNamespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        return "no private mount namespace here (unshare failed: " +
               std::string(std::strerror(errno)) + ")" +
               (geteuid() != 0 ? "; run the tests as root" : "");
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "no private mount namespace here (cannot change root filesystem propagation: " +
               std::string(std::strerror(errno)) + ")";
    }
    return {};
}

// Enters the namespace once; later calls only say whether it worked. A test that needs it:
//   if (std::string why; !enterPrivateMountNamespace(why)) GTEST_SKIP() << why;
inline bool enterPrivateMountNamespace(std::string& why) {
    static const std::string failure = makePrivateMountNamespace();
    why = failure;
    return failure.empty();
}

inline void bindMount(const std::filesystem::path& source, const std::filesystem::path& target) {
    ASSERT_EQ(mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0)
        << source << " on " << target << ": " << std::strerror(errno);
}

// The folder as it is, but on a read-only mount: creating anything in it fails, for root too.
inline void makeReadOnly(const std::filesystem::path& folder) {
    bindMount(folder, folder);
    ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << folder << ": " << std::strerror(errno);
}

// An empty file system on the folder, hiding what it held.
inline void mountEmptyFolder(const std::filesystem::path& folder) {
    ASSERT_EQ(mount("pelorin-empty", folder.c_str(), "tmpfs", 0, "mode=1777"), 0)
        << folder << ": " << std::strerror(errno);
}

// An empty file system on the folder for the life of this object, which takes it away
// again: for a folder that later tests must see as it was (/sys/class/tty).
class EmptyFolderMount {
public:
    explicit EmptyFolderMount(std::filesystem::path folder) : folder_(std::move(folder)) {
        mounted_ = mount("pelorin-empty", folder_.c_str(), "tmpfs", 0, "mode=755") == 0;
        EXPECT_TRUE(mounted_) << folder_ << ": " << std::strerror(errno);
    }
    ~EmptyFolderMount() {
        if (mounted_) {
            EXPECT_EQ(umount2(folder_.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
    }
    EmptyFolderMount(const EmptyFolderMount&) = delete;
    EmptyFolderMount& operator=(const EmptyFolderMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// A file system of one page on the folder, filled by the file "filler": a new file can still
// be created in it, but nothing can be written.
void makeFull(const std::filesystem::path& folder);

// Covers every serial device of the machine (/dev/ttyS*, ttyUSB*, ttyACM*) with /dev/null, so
// that nothing the test starts can reach real hardware.
void maskSerialDevices();

}  // namespace pelorin::testing
