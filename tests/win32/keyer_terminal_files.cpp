/*
 * Lets a test watch and steer the keyer terminal through files in one shared directory. Queries
 * open their file afresh and keep nothing between calls, so a result is a snapshot that may be
 * outdated at once. Requests are made by creating or removing a marker file, and the terminal's
 * answer is a second file that appears or goes away. The waiting methods share one polling loop
 * that reports no outcome itself, so they judge by what the files show afterwards.
 */
#include "tests/win32/keyer_terminal_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

namespace pelorin::testing {

namespace {

constexpr std::chrono::milliseconds PollInterval{10};

std::u16string widen(const std::string& text) { return {text.begin(), text.end()}; }

// Tests done() before the clock, so it runs at least once even with a zero time-out and once more
// after the last sleep.
template <typename Done>
void pollUntil(std::chrono::milliseconds timeout, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(PollInterval);
    }
}

}  // namespace

std::optional<KeyerTerminalFiles> KeyerTerminalFiles::fromEnvironment() {
    const char* directory = std::getenv("PELORIN_TEST_KEYER_DIR");
    const char* port = std::getenv("PELORIN_TEST_KEYER_PORT");
    if (directory == nullptr || port == nullptr) return std::nullopt;
    return KeyerTerminalFiles(directory, widen(port));
}

KeyerTerminalFiles::KeyerTerminalFiles(std::filesystem::path directory, std::u16string portName)
    : directory_(std::move(directory)), portName_(std::move(portName)) {}

KeyerTerminalFiles::Bytes KeyerTerminalFiles::received() const {
    std::ifstream file(directory_ / "received.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

KeyerTerminalFiles::Bytes KeyerTerminalFiles::receivedSince(
    std::size_t mark, std::size_t count, std::chrono::milliseconds timeout,
    std::chrono::milliseconds settle) const {
    // With a mark of 3 and a count of 1 this waits for 4 bytes in all; with a count of 0 it
    // normally holds at once and only the settle time passes.
    pollUntil(timeout, [&] { return received().size() >= mark + count; });
    std::this_thread::sleep_for(settle);
    const Bytes all = received();
    if (all.size() <= mark) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
}

bool KeyerTerminalFiles::hangUp(std::chrono::milliseconds timeout) const {
    std::ofstream(directory_ / "hang-up").flush();
    const std::filesystem::path done = directory_ / "hung-up";
    pollUntil(timeout, [&] { return std::filesystem::exists(done); });
    return std::filesystem::exists(done);
}

bool KeyerTerminalFiles::setOutputStopped(bool stopped, std::chrono::milliseconds timeout) const {
    const std::filesystem::path asked = directory_ / "stop-output";
    if (stopped) {
        std::ofstream(asked).flush();
    } else {
        std::filesystem::remove(asked);
    }
    const std::filesystem::path done = directory_ / "output-stopped";
    // The answer file is present for stopped and absent for running, so a state that already holds
    // ends the wait at once.
    pollUntil(timeout, [&] { return std::filesystem::exists(done) == stopped; });
    return std::filesystem::exists(done) == stopped;
}

KeyerTerminalFiles::Line KeyerTerminalFiles::line() const {
    // The terminal replaces line.txt atomically, so a read sees one whole version.
    std::ifstream file(directory_ / "line.txt");
    Line settings;
    std::string entry;
    while (std::getline(file, entry)) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        // "ispeed=1200" gives the key "ispeed" and the value 1200; a value that is no number gives
        // 0, and a repeated key keeps its last value.
        settings[entry.substr(0, equals)] = std::strtol(entry.c_str() + equals + 1, nullptr, 10);
    }
    return settings;
}

KeyerTerminalFiles::Line KeyerTerminalFiles::waitForLine(const Line& expected,
                                                         std::chrono::milliseconds timeout) const {
    Line seen;
    pollUntil(timeout, [&] {
        const Line current = line();
        // Starting afresh in each round keeps the settings of two different reads from mixing into
        // a false match.
        seen.clear();
        for (const auto& [key, value] : expected) {
            if (const auto found = current.find(key); found != current.end()) {
                seen[key] = found->second;
            }
        }
        return seen == expected;
    });
    return seen;
}

}  // namespace pelorin::testing
