// The claims of other programs on a terminal, as Linux shows them: /proc and the UUCP lock
// folders. What the texts mean is read in terminal_claims.cpp.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "keyer/terminal_claims_posix.h"

namespace pelorin {
namespace {

// The first bytes of a small file, at most `limit`; empty when it does not open. Non-blocking,
// as anybody may put a FIFO into the lock folders, which a plain open would wait on.
std::string fileStart(int folder, const char* name, std::size_t limit) {
    // O_NOFOLLOW refuses a link as the last part of the path, so a lock file that is a link reads
    // as empty. Links in earlier parts are still followed, which the entries in /sys/class/tty
    // need.
    const int descriptor = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) return {};
    std::string bytes(limit, '\0');
    ssize_t got = -1;
    do {
        // Only an interrupted read is repeated. A FIFO that has a writer but no data fails with
        // EAGAIN and counts as empty.
        got = read(descriptor, bytes.data(), bytes.size());
    } while (got < 0 && errno == EINTR);
    ::close(descriptor);
    // Cuts off the zeros that filled the string up to the limit; after an error nothing remains.
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// Signal 0 sends nothing and just asks whether the process is there. The pid must be at least 1,
// since 0 and negative values address groups of processes; pidOfLockFile keeps to that.
bool isRunning(std::int32_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Process folders are named by digits alone, so entries such as "self" are passed over.
bool isProcessEntry(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') return false;
    }
    return true;
}

}  // namespace

std::set<DeviceNumber> controllingTerminals() {
    std::set<DeviceNumber> terminals;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return terminals;
    // The command name is at most 64 bytes, so tty_nr lies well inside the first 512.
    constexpr std::size_t StatStart = 512;
    while (const dirent* entry = readdir(processes)) {
        if (!isProcessEntry(entry->d_name)) continue;
        const std::string stat = std::string(entry->d_name) + "/stat";
        const std::string text = fileStart(dirfd(processes), stat.c_str(), StatStart);
        if (const std::optional<DeviceNumber> terminal = controllingTerminalOfStat(text)) {
            terminals.insert(*terminal);
        }
    }
    closedir(processes);
    return terminals;
}

bool hasLiveUucpLock(std::string_view devicePath, std::span<const std::string> lockFolders) {
    const std::vector<std::string> names = uucpLockNames(devicePath);
    for (const std::string& folder : lockFolders) {
        const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) continue;
        bool live = false;
        for (const std::string& name : names) {
            // A lock file is a few bytes; 128 takes every known form with room.
            const std::optional<std::int32_t> pid =
                pidOfLockFile(fileStart(descriptor, name.c_str(), 128));
            if (pid && isRunning(*pid)) live = true;
        }
        ::close(descriptor);
        if (live) return true;
    }
    return false;
}

}  // namespace pelorin
