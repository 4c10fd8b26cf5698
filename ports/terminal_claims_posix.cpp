// The claims of other programs on a terminal, as Linux shows them: /proc, /sys and the UUCP
// lock folders. What the texts mean is read in terminal_claims.cpp.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "ports/terminal_claims_posix.h"

namespace pelorin {
namespace {

// The first bytes of a small file, at most `limit`; empty when it does not open. Non-blocking,
// as anybody may put a FIFO into the lock folders, which a plain open would wait on.
std::string fileStart(int folder, const char* name, std::size_t limit) {
    const int descriptor = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) return {};
    std::string bytes(limit, '\0');
    ssize_t got = -1;
    do {
        got = read(descriptor, bytes.data(), bytes.size());
    } while (got < 0 && errno == EINTR);
    ::close(descriptor);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

std::string fileStart(const std::string& path, std::size_t limit) {
    return fileStart(AT_FDCWD, path.c_str(), limit);
}

bool isRunning(std::int32_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

bool isProcessEntry(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') return false;
    }
    return true;
}

// "MAJOR:MINOR" as /sys gives it in a device's "dev" file.
std::optional<DeviceNumber> deviceNumberOfText(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<std::uint32_t> {
        if (digits.empty() || digits.size() > 9) return std::nullopt;
        std::uint32_t value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        return value;
    };
    std::string_view minor = text.substr(colon + 1);
    while (!minor.empty() && (minor.back() == '\n' || minor.back() == ' ')) minor.remove_suffix(1);
    const std::optional<std::uint32_t> major = number(text.substr(0, colon));
    const std::optional<std::uint32_t> minorNumber = number(minor);
    if (!major || !minorNumber) return std::nullopt;
    return DeviceNumber{*major, *minorNumber};
}

}  // namespace

ProcessView processView() {
    ProcessView view;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return view;
    const std::int32_t self = getpid();
    // The command name is at most 64 bytes, so the flags lie well inside the first 512.
    constexpr std::size_t StatStart = 512;
    while (const dirent* entry = readdir(processes)) {
        if (!isProcessEntry(entry->d_name)) continue;
        const std::string stat = std::string(entry->d_name) + "/stat";
        const std::string text = fileStart(dirfd(processes), stat.c_str(), StatStart);
        if (isKernelThreadStat(text)) view.complete = true;
        const std::optional<DeviceNumber> terminal = controllingTerminalOfStat(text);
        if (!terminal) continue;
        const auto pid = static_cast<std::int32_t>(std::atoi(entry->d_name));
        std::vector<std::int32_t>& holders = view.terminals[*terminal];
        if (pid == self) {
            holders.push_back(pid);
        } else {
            holders.insert(holders.begin(), pid);
        }
    }
    closedir(processes);
    return view;
}

bool hasOtherPseudoTerminals(std::int32_t pid, dev_t ours) {
    // The process's mounts, which every user may read (unlike its root): the last devpts on
    // its /dev/pts is the one it sees. A line: ID PARENT MAJOR:MINOR ROOT POINT ... - TYPE ...
    std::ifstream mounts("/proc/" + std::to_string(pid) + "/mountinfo");
    std::optional<DeviceNumber> seen;
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        const std::size_t separator = line.find(" - ");
        if (point != "/dev/pts" || separator == std::string::npos ||
            !line.substr(separator + 3).starts_with("devpts ")) {
            continue;
        }
        if (const std::optional<DeviceNumber> number = deviceNumberOfText(device)) seen = number;
    }
    return seen && *seen != DeviceNumber{major(ours), minor(ours)};
}

std::set<DeviceNumber> consoleTerminals() {
    std::set<DeviceNumber> consoles;
    const std::string active = fileStart("/sys/class/tty/console/active", 256);
    std::string_view names = active;
    while (!names.empty()) {
        const std::size_t start = names.find_first_not_of(" \n");
        if (start == std::string_view::npos) break;
        names.remove_prefix(start);
        const std::size_t end = std::min(names.find_first_of(" \n"), names.size());
        const std::string name(names.substr(0, end));
        names.remove_prefix(end);
        if (name.find('/') != std::string::npos || name.starts_with('.')) continue;
        const std::string text = fileStart("/sys/class/tty/" + name + "/dev", 32);
        if (const std::optional<DeviceNumber> device = deviceNumberOfText(text)) {
            consoles.insert(*device);
        }
    }
    return consoles;
}

std::string devicePathOf(DeviceNumber device) {
    if (terminalKindOf(device) == TerminalKind::PseudoTerminal && device.major >= 136) {
        return "/dev/pts/" + std::to_string((device.major - 136) * 256 + device.minor);
    }
    const std::string entry =
        "/sys/dev/char/" + std::to_string(device.major) + ":" + std::to_string(device.minor);
    char target[4096];
    const ssize_t length = readlink(entry.c_str(), target, sizeof target - 1);
    if (length <= 0) return {};
    const std::string_view path(target, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string() : "/dev/" + std::string(name);
}

std::optional<std::int32_t> liveUucpLockHolder(std::span<const std::string> devicePaths,
                                               std::span<const std::string> lockFolders) {
    for (const std::string& folder : lockFolders) {
        const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) continue;
        std::optional<std::int32_t> holder;
        for (const std::string& path : devicePaths) {
            for (const std::string& name : uucpLockNames(path)) {
                // A lock file is a few bytes; 128 takes every known form with room.
                const std::optional<std::int32_t> pid =
                    pidOfLockFile(fileStart(descriptor, name.c_str(), 128));
                if (pid && !holder && isRunning(*pid)) holder = pid;
            }
        }
        ::close(descriptor);
        if (holder) return holder;
    }
    return std::nullopt;
}

}  // namespace pelorin
