// Prints what the check for other programs' terminals costs the POSIX probe: one pass over
// /proc, and the checks of a whole probe of COM1 to COM256, with the open between them, where 32
// ports lead to a character device that opens but is no terminal (as a machine's ttyS<k>
// without a UART), against one without them. Touches no serial device: the ports are links to
// /dev/null in a temporary folder.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_checks_posix.h"
#include "ports/port_name.h"
#include "ports/terminal_claims_posix.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The median of `runs` timings of the work, in microseconds.
double medianMicroseconds(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[static_cast<std::size_t>(runs / 2)];
}

int processCount() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            ++count;
        }
    }
    return count;
}

// Each port as the serial seam opens it: no port here gets past the checks after the open, so
// none reaches the line settings.
double probeMicroseconds(const fs::path& links, const fs::path& devices) {
    return medianMicroseconds(20, [&] {
        pelorin::PortChecks checks({links.string(), devices.string()});
        checks.beginSearch();
        for (int n = pelorin::FirstPortNumber; n <= pelorin::LastPortNumber; ++n) {
            const std::optional<pelorin::PortCandidate> candidate =
                checks.beforeOpen(pelorin::devicePathFor(pelorin::portNameFor(n)));
            if (!candidate) continue;
            const int port =
                open(candidate->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (port < 0) continue;
            checks.afterOpen(*candidate, port);
            close(port);
        }
    });
}

}  // namespace

int main() {
    char pattern[] = "/tmp/probe-cost-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path root = pattern;
    const fs::path none = root / "none";
    const fs::path links = root / "ports";
    const fs::path devices = root / "dev";
    fs::create_directories(none);
    fs::create_directories(links);
    fs::create_directories(devices);
    for (int n = 1; n <= 32; ++n)
        fs::create_symlink("/dev/null", links / ("COM" + std::to_string(n)));

    std::printf("processes in /proc:                 %d\n", processCount());
    std::printf("one pass over /proc:                %.0f us\n",
                medianMicroseconds(50, [] { pelorin::processView(); }));
    std::printf("probe, no device:                   %.0f us\n", probeMicroseconds(none, devices));
    std::printf("probe, 32 devices that open:        %.0f us\n", probeMicroseconds(links, devices));
    fs::remove_all(root);
    return 0;
}
