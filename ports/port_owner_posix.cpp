// The process table of port_owner.h from Linux's /proc: a process's start time is field 22 of
// /proc/PID/stat, the boot has its id in /proc/sys/kernel/random/boot_id.

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ports/port_owner_posix.h"

namespace pelorin {
namespace {

std::string firstLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string pidNamespace() {
    char target[128];
    const ssize_t length = readlink("/proc/self/ns/pid", target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// Nothing for a process that is gone or a zombie: it has ended either way.
std::optional<unsigned long long> startTimeOf(long pid) {
    const std::string stat = firstLineOf("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold spaces and parentheses: the fields after it
    // begin after the last ')'. They are: state, then 18 others, then the start time.
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(name + 1));
    std::string state;
    fields >> state;
    if (!fields || state == "Z" || state == "X") return std::nullopt;
    std::string skipped;
    for (int field = 4; field < 22; ++field) fields >> skipped;
    unsigned long long start = 0;
    if (!(fields >> start)) return std::nullopt;
    return start;
}

}  // namespace

ProcessTable systemProcessTable() {
    ProcessIdentity self;
    self.pid = static_cast<long>(getpid());
    self.startTime = startTimeOf(self.pid).value_or(0);
    self.bootId = firstLineOf("/proc/sys/kernel/random/boot_id");
    self.pidNamespace = pidNamespace();
    return {self, startTimeOf};
}

}  // namespace pelorin
