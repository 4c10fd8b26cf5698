// Prints what a settings file with a huge second line costs the memory texts, read as the
// program reads it (the POSIX settings file and the follower, a piece each turn of the loop):
// for a line of a few MB and one of 100 MB, the turns, the longest turn (the time the loop is
// held), the whole read, and how much the resident memory grew.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "settings/memory_texts_follower.h"
#include "settings/settings_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void measure(std::size_t mebibytes) {
    {
        std::ofstream out(pelorin::SettingsFileName, std::ios::binary | std::ios::trunc);
        out << "CQ\r\n";
        const std::string piece(1024 * 1024, 'x');
        for (std::size_t i = 0; i < mebibytes; ++i) out << piece;
        out << "\r\nB\r\n";
    }
    const std::size_t before = residentBytes();
    const auto file = pelorin::makeSettingsFile();
    pelorin::MemoryTextsFollower follower(*file, nullptr);
    std::size_t grown = 0;
    Clock::duration longest{};
    int turns = 0;
    const Clock::time_point start = Clock::now();
    const auto turn = [&](const auto& step) {
        const Clock::time_point begun = Clock::now();
        step();
        longest = std::max(longest, Clock::now() - begun);
        grown = std::max(grown, residentBytes() - std::min(before, residentBytes()));
        ++turns;
    };
    turn([&] { follower.load(); });
    while (follower.reading()) turn([&] { follower.run(Clock::now()); });
    const Clock::duration whole = Clock::now() - start;
    std::printf(
        "    a second line of %zu MiB: read in %d turns of the loop over %.0f ms, the "
        "longest %.2f ms; resident memory grew by %.1f MB; M2 holds %zu characters\n",
        mebibytes, turns, milliseconds(whole), milliseconds(longest),
        static_cast<double>(grown) / 1e6, follower.texts()[1].size());
    fs::remove(pelorin::SettingsFileName);
}

}  // namespace

int main() {
    char folder[] = "/tmp/pelorin-memory-texts-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) return 1;
    for (const std::size_t mebibytes : {std::size_t{4}, std::size_t{100}}) measure(mebibytes);
    if (chdir("/") != 0) return 1;
    fs::remove_all(folder);
    return 0;
}
