/*
 * Mounts over folders and devices for the tests, which must have entered the private mount
 * namespace first, or the whole machine would see a full folder and serial devices replaced by
 * /dev/null.
 */
#include "tests/posix/private_mounts.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string_view>

namespace pelorin::testing {

void makeFull(const std::filesystem::path& folder) {
    ASSERT_EQ(mount("pelorin-full", folder.c_str(), "tmpfs", 0, "size=4k,mode=0755"), 0)
        << folder << ": " << std::strerror(errno);
    const int filler = open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(filler, 0);
    const std::array<char, 512> zeros{};
    // At 512 bytes a time, eight writes fill 4096 bytes and the ninth fails.
    while (write(filler, zeros.data(), zeros.size()) > 0) {
    }
    close(filler);
}

void maskSerialDevices() {
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        const std::string name = entry.path().filename().string();
        for (const std::string_view family : {"ttyS", "ttyUSB", "ttyACM"}) {
            if (name.starts_with(family)) bindMount("/dev/null", entry.path());
        }
    }
}

}  // namespace pelorin::testing
