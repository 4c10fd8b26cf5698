// The user's home on POSIX: getpwuid_r for the real user id.

#include "ports/user_home_posix.h"

#include <pwd.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace pelorin {

std::string homeFromPasswordDatabase() {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

}  // namespace pelorin
