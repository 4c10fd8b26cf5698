#include "instances/instance_lock_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "instances/instance_files.h"

namespace pelorin {
namespace {

std::string reason(const std::string& path) { return path + ": " + std::strerror(errno); }

// Makes the folder (0700) where it is missing, and its parent where that is missing too (a
// cache folder that was never made).
bool makeFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
    const std::string::size_type slash = folder.rfind('/');
    if (errno != ENOENT || slash == 0 || slash == std::string::npos) return false;
    if (mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// A folder of this user's that nobody else may write to.
bool usableFolder(const RuntimeFolder& candidate, std::string& problem) {
    const std::string& folder = candidate.path;
    if (candidate.madeWhereMissing && !makeFolder(folder)) {
        problem = reason(folder);
        return false;
    }
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0) {
        problem = reason(folder);
        return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != getuid() || (status.st_mode & 022) != 0) {
        problem = folder + ": not a folder of this user's alone";
        return false;
    }
    return true;
}

int openFile(const std::string& path) {
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// flock, again when a signal interrupts the wait.
int lockFile(int descriptor, int operation) {
    int result;
    do {
        result = flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

std::string readWhole(int descriptor) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t count = pread(descriptor, buffer, sizeof buffer, offset);
        if (count <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

bool writeAt(int descriptor, const std::string& text, off_t offset) {
    return pwrite(descriptor, text.data(), text.size(), offset) ==
           static_cast<ssize_t>(text.size());
}

// A failed write leaves a list that readers check window by window anyway.
void writeWhole(int descriptor, const std::string& text) {
    const auto length = static_cast<off_t>(text.size());
    if (!writeAt(descriptor, text, 0) || ftruncate(descriptor, length) == 0) return;
    // The file keeps its old length: what the old list has beyond the text becomes empty lines,
    // which readers pass over, rather than windows that it no longer holds.
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && status.st_size > length) {
        writeAt(descriptor, std::string(static_cast<std::size_t>(status.st_size - length), '\n'),
                length);
    }
}

// $HOME, else the home folder that the password database gives this user; nullptr without.
const char* homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_dir : nullptr;
}

}  // namespace

PosixInstanceLock::PosixInstanceLock(std::string display)
    : PosixInstanceLock(runtimeFolderCandidates(std::getenv("XDG_RUNTIME_DIR"), getuid(),
                                                std::getenv("XDG_CACHE_HOME"), homeFolder()),
                        std::move(display)) {}

PosixInstanceLock::PosixInstanceLock(std::vector<RuntimeFolder> folders, std::string display)
    : folders_(std::move(folders)), display_(std::move(display)) {}

PosixInstanceLock::~PosixInstanceLock() {
    // The running lock goes first, so that a start from now on runs rather than waits for
    // this window.
    leave();
    if (announced_ != 0) editWindows(0, announced_);
    if (windows_ >= 0) close(windows_);
}

bool PosixInstanceLock::openFiles() {
    if (windows_ >= 0) return true;
    for (const RuntimeFolder& folder : folders_) {
        if (!usableFolder(folder, problem_)) continue;
        InstanceFileNames names = instanceFileNames(folder.path, display_);
        windows_ = openFile(names.windows);
        if (windows_ >= 0) {
            names_ = std::move(names);
            return true;
        }
        problem_ = reason(names.windows);
    }
    return false;
}

JoinResult PosixInstanceLock::join() {
    if (lock_ >= 0) return JoinResult::BesideOthers;  // joined already: counts itself
    if (!openFiles()) return JoinResult::Unavailable;
    // The window list's exclusive lock makes the look and the join one step for the starts.
    if (lockFile(windows_, LOCK_EX) != 0) {
        problem_ = reason(names_.windows);
        return JoinResult::Unavailable;
    }
    JoinResult result = JoinResult::Unavailable;
    lock_ = openFile(names_.lock);
    if (lock_ < 0) {
        problem_ = reason(names_.lock);
    } else if (lockFile(lock_, LOCK_EX | LOCK_NB) == 0) {
        result = JoinResult::Alone;
        writeWhole(windows_, {});  // what is listed is of instances that ended without a word
    } else if (errno == EWOULDBLOCK) {
        result = JoinResult::BesideOthers;
    } else {
        problem_ = reason(names_.lock);
    }
    // No other start can take the lock exclusively meanwhile: each looks under the list's lock.
    if (result != JoinResult::Unavailable && lockFile(lock_, LOCK_SH) != 0) {
        problem_ = reason(names_.lock);
        result = JoinResult::Unavailable;
    }
    lockFile(windows_, LOCK_UN);
    if (result == JoinResult::Unavailable) leave();
    return result;
}

void PosixInstanceLock::leave() {
    if (lock_ >= 0) close(lock_);
    lock_ = -1;
}

void PosixInstanceLock::announceWindow(InstanceWindow window) {
    if (windows_ < 0 || window == 0) return;
    if (announced_ != 0) editWindows(0, announced_);
    announced_ = window;
    editWindows(window, 0);
}

std::vector<InstanceWindow> PosixInstanceLock::announcedWindows() {
    if (!openFiles() || lockFile(windows_, LOCK_SH) != 0) return {};
    std::vector<InstanceWindow> windows = parseWindowList(readWhole(windows_));
    lockFile(windows_, LOCK_UN);
    return windows;
}

void PosixInstanceLock::editWindows(InstanceWindow add, InstanceWindow remove) {
    if (lockFile(windows_, LOCK_EX) != 0) return;  // the list is a hint; readers check it
    std::vector<InstanceWindow> windows = parseWindowList(readWhole(windows_));
    if (const auto found = std::find(windows.begin(), windows.end(), remove);
        remove != 0 && found != windows.end()) {
        windows.erase(found);
    }
    if (add != 0) windows.push_back(add);
    writeWhole(windows_, formatWindowList(windows));
    lockFile(windows_, LOCK_UN);
}

}  // namespace pelorin
