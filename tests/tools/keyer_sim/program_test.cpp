// The real keyer-sim, started as a process, driven through its pseudo-terminal as the
// keyboard program drives it.

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/tools/keyer_sim/temporary_directory.h"

extern char** environ;

namespace pelorin::keyersim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr auto Patience = 20s;

using testing::TemporaryDirectory;

// keyer-sim (or a command that ends by running it) with its standard input and output on
// pipes.
class Simulator {
public:
    // With `standardError`, its standard error goes to the same pipe as its output.
    explicit Simulator(std::vector<std::string> arguments, bool standardError = false) {
        int ends[2];
        int inputEnds[2];
        if (pipe2(ends, O_CLOEXEC) != 0 || pipe2(inputEnds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inputEnds[0], 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        if (standardError) posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        close(inputEnds[0]);
        output_ = ends[0];
        input_ = inputEnds[1];
    }
    ~Simulator() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(output_);
        close(input_);
    }

    // A line on its standard input.
    void say(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The transcript lines until one whose text (after the time) begins with `start`; that
    // one is the last. Nothing when the output ends or takes too long first.
    std::optional<std::vector<std::string>> until(const std::string& start) {
        std::vector<std::string> texts;
        while (std::optional<std::string> next = line()) {
            texts.push_back(next->size() > 11 ? next->substr(11) : *next);
            if (texts.back().starts_with(start)) return texts;
        }
        return std::nullopt;
    }

    // Waits until its standard output, which nobody reads, holds as much as the pipe takes
    // (within one line); says whether it came to that within the patience.
    bool outputFills() {
        const int capacity = fcntl(output_, F_GETPIPE_SZ);
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (std::chrono::steady_clock::now() < deadline) {
            int held = 0;
            if (ioctl(output_, FIONREAD, &held) == 0 && held + 512 >= capacity) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // The next line of its standard output, or nothing when it ends or takes too long.
    std::optional<std::string> line() {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        for (;;) {
            if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{output_, POLLIN, 0};
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[4096];
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // The text of every further transcript line (without its time) until the output ends.
    std::vector<std::string> rest() {
        std::vector<std::string> texts;
        while (std::optional<std::string> next = line()) {
            texts.push_back(next->size() > 11 ? next->substr(11) : *next);
        }
        return texts;
    }

    // Its exit status, waiting for it to end.
    std::optional<int> exitStatus() {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (!status_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return status_;
    }

    void signal(int number) { kill(pid_, number); }

    // Sends the signal and measures how long the simulator takes to end (nothing if it
    // does not end within the patience).
    std::optional<std::chrono::microseconds> timeToEnd(int number) {
        const auto sent = std::chrono::steady_clock::now();
        kill(pid_, number);
        while (std::chrono::steady_clock::now() - sent < Patience) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - sent);
            }
            std::this_thread::sleep_for(200us);
        }
        return std::nullopt;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

// The program's end of the line: the slave, opened as a serial port is opened.
class Port {
public:
    explicit Port(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~Port() {
        if (fd_ >= 0) close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    // One write per byte, as the program writes its commands.
    void writeEach(const std::vector<std::uint8_t>& bytes) {
        for (std::uint8_t byte : bytes) ASSERT_EQ(write(fd_, &byte, 1), 1);
    }
    // The line settings as the program sets them on its port.
    void setLine(speed_t speed, tcflag_t size, bool twoStopBits) {
        termios line{};
        ASSERT_EQ(tcgetattr(fd_, &line), 0);
        cfsetispeed(&line, speed);
        cfsetospeed(&line, speed);
        line.c_cflag &= ~tcflag_t{CSIZE | PARENB | CSTOPB};
        line.c_cflag |= size | (twoStopBits ? CSTOPB : 0);
        ASSERT_EQ(tcsetattr(fd_, TCSANOW, &line), 0);
    }
    void writeText(const std::string& text) {
        ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::optional<std::uint8_t> readByte() {
        pollfd readable{fd_, POLLIN, 0};
        if (poll(&readable, 1, 10000) <= 0) return std::nullopt;
        std::uint8_t byte = 0;
        if (read(fd_, &byte, 1) != 1) return std::nullopt;
        return byte;
    }
    // The next `count` bytes that keyer-sim sends back (fewer if they do not come).
    std::vector<std::uint8_t> readBytes(std::size_t count) {
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count) {
            const std::optional<std::uint8_t> byte = readByte();
            if (!byte) break;
            bytes.push_back(*byte);
        }
        return bytes;
    }
    // The bytes sent back that wait to be read.
    int unread() const {
        int count = -1;
        ioctl(fd_, FIONREAD, &count);
        return count;
    }

private:
    int fd_;
};

const std::vector<std::uint8_t> Startup = {0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, 0x0C};
const std::vector<std::uint8_t> HostClose = {0x00, 0x03};

// Input that never stops: blocks of text written to the port as fast as it takes them, from
// a thread of its own, until destroyed.
class Flood {
public:
    explicit Flood(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)), writer_([this] { run(); }) {}
    ~Flood() {
        stop_ = true;
        writer_.join();
        if (fd_ >= 0) close(fd_);
    }
    std::size_t written() const { return written_; }
    // Waits until at least `bytes` have been written in all; says whether it came to that
    // within the patience.
    bool waitForWritten(std::size_t bytes) const {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (written_ < bytes) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

private:
    void run() {
        const std::string block(4096, 'E');
        while (!stop_) {
            const ssize_t got = write(fd_, block.data(), block.size());
            if (got > 0) {
                written_ += static_cast<std::size_t>(got);
            } else if (got < 0 && errno != EAGAIN) {
                return;  // the simulator has gone
            } else {
                pollfd writable{fd_, POLLOUT, 0};
                poll(&writable, 1, 10);
            }
        }
    }

    int fd_;
    std::atomic<bool> stop_ = false;
    std::atomic<std::size_t> written_ = 0;
    std::thread writer_;
};

// The time of a transcript line, in milliseconds.
long long millisecondsOf(const std::string& line) {
    return std::llround(std::stod(line.substr(0, 9)) * 1000);
}

TEST(Program, AnswersHostOpenKeysALetterAndEndsAfterTheHostClose) {
    Simulator simulator({KEYER_SIM_PROGRAM, "--exit-on-close"});
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    EXPECT_THAT(*path, ::testing::StartsWith("/dev/pts/"));
    Port port(*path);
    ASSERT_TRUE(port.isOpen());
    port.writeEach(Startup);
    EXPECT_EQ(port.readByte(), 23);
    port.writeText("E");
    EXPECT_EQ(port.readByte(), 0xC4);
    port.writeEach(HostClose);
    EXPECT_EQ(simulator.exitStatus(), 0);
    EXPECT_THAT(simulator.rest(),
                ElementsAreArray({
                    "ready on " + *path,
                    std::string("host open"),
                    std::string("sent 17 (version 23)"),
                    std::string("mode 12: iambic A, autospace"),
                    std::string("pin configuration 0C: key outputs 1 and 2, sidetone off, PTT off"),
                    std::string("speed 12 wpm"),
                    std::string("keying E   ."),
                    std::string("sent C4 (busy)"),
                    std::string("host close"),
                    std::string("ending after the host close (--exit-on-close)"),
                    std::string("end: keyed \"E\" (1 character)"),
                }));
}

TEST(Program, KeepsServingWhenTheProgramClosesAndReopensThePort) {
    Simulator simulator({KEYER_SIM_PROGRAM, "--exit-on-close"});
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    {
        Port probe(*path);
        ASSERT_TRUE(probe.isOpen());
    }
    {
        Port port(*path);
        ASSERT_TRUE(port.isOpen());
        port.writeEach({0x00, 0x02});
        ASSERT_TRUE(simulator.until("sent 17 (version 23)"));  // and left unread
    }
    // As a serial port that was closed, the line brings nothing that came before the open.
    ASSERT_TRUE(simulator.until("line closed: 1 byte that nobody read dropped"));
    {
        Port port(*path);
        ASSERT_TRUE(port.isOpen());
        port.writeText("T");
        ASSERT_TRUE(simulator.until("sent C4 (busy)"));
        EXPECT_EQ(port.readByte(), 0xC4);
    }
    Port port(*path);
    port.writeEach(HostClose);
    EXPECT_EQ(simulator.exitStatus(), 0);
    const std::vector<std::string> transcript = simulator.rest();
    EXPECT_THAT(transcript, Contains("end: keyed \"T\" (1 character)"));
}

TEST(Program, ASignalEndsItCleanlyAndTheAudioAndPathFileAreLeftInOrder) {
    TemporaryDirectory folder;
    const fs::path pathFile = folder.path() / "slave";
    const fs::path wav = folder.path() / "keyed.wav";
    Simulator simulator(
        {KEYER_SIM_PROGRAM, "--raw", "--path-file", pathFile.string(), "--wav", wav.string()});
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    std::string fromFile;
    std::getline(std::ifstream(pathFile), fromFile);
    EXPECT_EQ(fromFile, *path);
    Port port(*path);
    port.writeEach({0x00, 0x02, 0x02, 0x1E});  // 30 wpm: a dot is 40 ms
    port.writeText("EE");
    // The answer, busy, and idle once both have been keyed.
    EXPECT_THAT(port.readBytes(3), ElementsAre(23, 0xC4, 0xC0));
    simulator.signal(SIGTERM);
    EXPECT_EQ(simulator.exitStatus(), 0);
    const std::vector<std::string> transcript = simulator.rest();
    EXPECT_THAT(transcript, Contains("received 02"));
    EXPECT_THAT(transcript, Contains("received 1E"));
    EXPECT_THAT(transcript, Contains("received 45 \"E\""));
    EXPECT_THAT(transcript, Contains("stopped by SIGTERM"));
    EXPECT_THAT(transcript, Contains("end: keyed \"EE\" (2 characters)"));
    EXPECT_FALSE(fs::exists(pathFile));
    // E, 3 dots, E, 3 dots at 30 wpm: 320 ms, 2560 samples.
    EXPECT_EQ(fs::file_size(wav), 44u + 2u * 2560u);
}

// 50 bytes written at once, and how far apart keyer-sim's transcript says they arrived.
struct PaceCase {
    const char* name;
    std::vector<std::string> options;
    std::optional<speed_t> programsSpeed;  // the program sets its line: that speed, 8N1
    long long fastestMs;                   // the line's time for 49 more bytes
    long long slowestMs;                   // generous: the machine is shared
    friend void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }
};

class Pace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(Pace, BytesArriveNoFasterThanTheLineCarriesThem) {
    const PaceCase& c = GetParam();
    std::vector<std::string> arguments = {KEYER_SIM_PROGRAM, "--raw"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    Simulator simulator(arguments);
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    Port port(*path);
    if (c.programsSpeed) port.setLine(*c.programsSpeed, CS8, false);
    port.writeEach({0x00, 0x02});
    ASSERT_EQ(port.readByte(), 23);
    port.writeText(std::string(50, 'E'));
    std::vector<long long> arrivals;
    std::vector<std::string> texts;
    while (arrivals.size() < 50) {
        const std::optional<std::string> next = simulator.line();
        ASSERT_TRUE(next) << "only " << arrivals.size() << " bytes arrived";
        texts.push_back(next->substr(std::min<std::size_t>(11, next->size())));
        if (next->ends_with("received 45 \"E\"")) arrivals.push_back(millisecondsOf(*next));
    }
    const long long spread = arrivals.back() - arrivals.front();
    std::printf("%s: 50 bytes arrived over %lld ms (%.0f bytes/s)\n", c.name, spread,
                spread > 0 ? 49 * 1000.0 / static_cast<double>(spread) : 0.0);
    EXPECT_GE(spread, c.fastestMs);
    EXPECT_LE(spread, c.slowestMs);
    if (c.programsSpeed) {
        EXPECT_THAT(texts, Contains("line settings 9600 8N1 (a keyer's are 1200 8N2)"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Pace,
    ::testing::Values(PaceCase{"TheKeyersLine1200_8N2", {}, std::nullopt, 449, 1500},
                      PaceCase{"TheLineTheProgramSets9600_8N1", {}, B9600, 51, 400},
                      // --instant: the bytes arrive as they are written.
                      PaceCase{"Instant", {"--instant"}, std::nullopt, 0, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Program, ASmallBufferDropsWhatDoesNotFitAndCountsIt) {
    Simulator simulator({KEYER_SIM_PROGRAM, "--buffer", "3", "--exit-on-close"});
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    Port port(*path);
    port.writeEach(Startup);
    port.writeEach({0x02, 0x1E});
    // At the line's pace all 20 have arrived (in 174 ms after the first) before the first T
    // (240 ms at 30 wpm) is keyed out: one keyed at once, 3 buffered, 16 dropped.
    port.writeText(std::string(20, 'T'));
    port.writeEach(HostClose);
    EXPECT_EQ(simulator.exitStatus(), 0);
    const std::vector<std::string> transcript = simulator.rest();
    EXPECT_THAT(transcript, Contains("buffer full: 16 characters dropped"));
    EXPECT_THAT(transcript,
                Contains("end: keyed \"TTTT\" (4 characters), 16 dropped by a full buffer"));
}

// What the flood has brought about when the signal is sent.
enum class Flooded {
    Backlog,     // bytes wait in the terminal for the line to carry them
    Consumed,    // more than the terminal holds has been read
    OutputFull,  // the transcript's pipe, which nobody reads, is full
};

// A pseudo-terminal takes about 14 KiB before its writer has to wait.
constexpr std::size_t TwiceWhatTheTerminalHolds = 32 * 1024;

// Input that never stops, and a signal: the simulator ends at once, whatever it is doing.
struct StopCase {
    const char* name;
    std::vector<std::string> options;
    Flooded flooded;
    int signal;
    const char* said;
    friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }
};

class Stop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stop, ASignalEndsItSoonWhileInputNeverStops) {
    const StopCase& c = GetParam();
    std::vector<std::string> arguments = {KEYER_SIM_PROGRAM};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    Simulator simulator(arguments);
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    {
        Port port(*path);
        port.writeEach(Startup);
    }
    std::optional<std::chrono::microseconds> took;
    {
        const Flood flood(*path);
        switch (c.flooded) {
        case Flooded::Backlog: ASSERT_TRUE(flood.waitForWritten(4096)); break;
        case Flooded::Consumed: ASSERT_TRUE(flood.waitForWritten(TwiceWhatTheTerminalHolds)); break;
        case Flooded::OutputFull: ASSERT_TRUE(simulator.outputFills()); break;
        }
        took = simulator.timeToEnd(c.signal);
        std::printf("%s: ended %.1f ms after the signal, %zu bytes written\n", c.name,
                    took ? static_cast<double>(took->count()) / 1000 : -1.0, flood.written());
    }
    ASSERT_TRUE(took) << "still running";
    EXPECT_EQ(simulator.exitStatus(), 0);
    if (c.said) {
        EXPECT_THAT(simulator.rest(), Contains(c.said));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Stop,
    ::testing::Values(
        StopCase{"AtTheLinesPace", {}, Flooded::Backlog, SIGTERM, "stopped by SIGTERM"},
        // --instant: the flood is read as fast as it comes.
        StopCase{"Instant", {"--instant"}, Flooded::Consumed, SIGINT, "stopped by SIGINT"},
        // Every byte a line: its standard output, not read meanwhile, fills up.
        StopCase{"InstantWithALinePerByte",
                 {"--instant", "--raw"},
                 Flooded::OutputFull,
                 SIGHUP,
                 nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Program, ASilentKeyerSendsNothingBack) {
    Simulator simulator({KEYER_SIM_PROGRAM, "--silent", "--instant"});
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    Port port(*path);
    port.writeEach(Startup);
    port.writeEach({0x00, 0x04, 0x41});  // an echo test
    port.writeText("E");
    // keyer-sim writes what it sends back before the line of what comes next.
    ASSERT_TRUE(simulator.until("keying E"));
    EXPECT_EQ(port.unread(), 0);
}

TEST(Program, AKeyerThatResetsOnOpenRebootsAtEachOfTheProbesOpens) {
    Simulator simulator({KEYER_SIM_PROGRAM, "--reset-on-open", "100"});
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    { Port probe(*path); }
    Port port(*path);
    port.writeEach(Startup);  // lost while it boots
    const std::optional<std::vector<std::string>> boot = simulator.until("booted: ");
    ASSERT_TRUE(boot);
    EXPECT_EQ(std::count(boot->begin(), boot->end(),
                         "reboot (the line was opened): power-up state, out of host mode, 0 "
                         "characters dropped"),
              2);
    EXPECT_EQ(boot->back(), "booted: 8 bytes lost while booting");
    port.writeEach(Startup);
    EXPECT_EQ(port.readByte(), 23);
}

TEST(Program, APaddleLineOnStandardInputBreaksIn) {
    Simulator simulator({KEYER_SIM_PROGRAM, "--instant"});
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    Port port(*path);
    port.writeEach(Startup);
    port.writeText("TTTT");
    EXPECT_THAT(port.readBytes(2), ElementsAre(23, 0xC4));
    simulator.say("paddle");
    EXPECT_THAT(port.readBytes(2), ElementsAre(0xC2, 0xC0));
    simulator.say("paddel");
    const std::optional<std::vector<std::string>> said =
        simulator.until("standard input: not understood");
    ASSERT_TRUE(said);
    EXPECT_THAT(*said, Contains("paddle touched: break-in, 3 characters dropped"));
    EXPECT_EQ(said->back(),
              "standard input: not understood: \"paddel\" (paddle, paddle MS or stall MS)");
}

// Lower bounds only: a loaded machine makes every answer later, never earlier.
TEST(Program, ALineDelayHoldsEachByteBothWaysAndAStallHoldsEverything) {
    Simulator simulator({KEYER_SIM_PROGRAM, "--raw", "--line-delay", "300"});
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    ASSERT_TRUE(simulator.until("line delay 300 ms each way: a keyer far away"));
    Port port(*path);
    const auto elapsedSince = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    };
    const auto opened = std::chrono::steady_clock::now();
    port.writeEach({0x00, 0x02});
    EXPECT_EQ(port.readByte(), 23);
    EXPECT_GE(elapsedSince(opened), 600ms) << "there and back";

    // Taken before the line is asked to stall: the stall begins no earlier.
    const auto stalled = std::chrono::steady_clock::now();
    simulator.say("stall 1000");
    ASSERT_TRUE(simulator.until("line stalled: nothing passes either way for 1000 ms"));
    port.writeText("E");
    EXPECT_EQ(port.readByte(), 0xC4);
    EXPECT_GE(elapsedSince(stalled), 1300ms) << "the stall, then the way back";
    const std::optional<std::vector<std::string>> back = simulator.until("the line is back");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->back(),
              "the line is back: what waited arrives at once, 1 byte at the keyer "
              "and 0 at the program");
    EXPECT_THAT(simulator.until("keying E"), ::testing::Optional(Contains("received 45 \"E\"")));
}

// The errno of an open of `path` by another user (0 when it opened): as root, a child that has
// dropped to another user, whom TIOCEXCL keeps out as it does not keep out root.
int openAsAnotherUser(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 &&
            (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) {
            _exit(255);
        }
        const int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY);
        _exit(descriptor >= 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child that holds `path` open with TIOCEXCL until it is killed.
pid_t holdExclusively(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY);
        const char done = descriptor >= 0 && ioctl(descriptor, TIOCEXCL) == 0 ? 'y' : 'n';
        if (write(ready[1], &done, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char done = 'n';
    const bool told = read(ready[0], &done, 1) == 1;
    close(ready[0]);
    return told && done == 'y' ? child : -1;
}

// A program that opened the terminal with TIOCEXCL and was killed would keep out every later
// program but those of root.
TEST(Program, TheExclusiveUseThatAKilledProgramLeftIsTakenBackForTheNextOne) {
    Simulator simulator({KEYER_SIM_PROGRAM});
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    ASSERT_EQ(chmod(path->c_str(), 0666), 0) << "the other user may open it but for TIOCEXCL";
    const pid_t holder = holdExclusively(*path);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(openAsAnotherUser(*path), EBUSY) << "the holder's exclusive use keeps it out";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_TRUE(simulator.until(
        "cleared the exclusive use (TIOCEXCL) that a program left on the terminal"));
    EXPECT_EQ(openAsAnotherUser(*path), 0);
}

TEST(Program, VersionAndWhatItCannotWriteWithTheReason) {
    Simulator version({KEYER_SIM_PROGRAM, "--version"});
    EXPECT_EQ(version.line(), "keyer-sim " KEYER_SIM_VERSION);
    EXPECT_EQ(version.exitStatus(), 0);

    TemporaryDirectory folder;
    const std::string missing = (folder.path() / "missing").string();
    Simulator audio({KEYER_SIM_PROGRAM, "--wav", missing + "/keyed.wav"}, true);
    EXPECT_EQ(audio.line(), "keyer-sim: cannot write the audio file " + missing +
                                "/keyed.wav: No such file or directory");
    EXPECT_EQ(audio.exitStatus(), 1);
    Simulator pathFile({KEYER_SIM_PROGRAM, "--path-file", missing + "/slave"}, true);
    EXPECT_EQ(pathFile.line(), "keyer-sim: cannot write the path file " + missing +
                                   "/slave: No such file or directory");
    EXPECT_EQ(pathFile.exitStatus(), 1);
}

TEST(Program, HelpAndAWrongCommandLine) {
    Simulator help({KEYER_SIM_PROGRAM, "--help"});
    EXPECT_THAT(help.line(), ::testing::Optional(HasSubstr("Usage: keyer-sim")));
    EXPECT_EQ(help.exitStatus(), 0);
    Simulator wrong({KEYER_SIM_PROGRAM, "--com", "999"});
    EXPECT_EQ(wrong.exitStatus(), 2);
    EXPECT_EQ(wrong.line(), std::nullopt);  // nothing on standard output
    Simulator twice({KEYER_SIM_PROGRAM, "--com", "1", "--com", "2"}, true);
    EXPECT_EQ(twice.line(), "keyer-sim: option '--com' given twice");
    EXPECT_EQ(twice.line(), "Usage: keyer-sim [OPTIONS]");
    EXPECT_EQ(twice.line(), "Try 'keyer-sim --help' for more.");
    EXPECT_EQ(twice.exitStatus(), 2);
}

// The native link goes into the home directory that the password database names. The test
// gives the program a home of its own without any seam in the product: the program runs in
// a private mount namespace in which a copy of /etc/passwd that names a temporary folder as
// root's home is mounted over the file. The real home stays as it is, with whatever build or
// source tree it holds. Where the machine allows no such namespace the test is skipped.
class ProgramInAFakeHome : public ::testing::Test {
protected:
    void SetUp() override {
        // Inside the namespace the program is root: as root, or mapped to it without.
        asRoot_ = geteuid() == 0;
        std::ifstream database("/etc/passwd");
        ASSERT_TRUE(database) << "no /etc/passwd";
        std::ofstream(passwordDatabase()) << withRootHome(database, fakeHome_.path().string());
        Simulator probe(wrapped({"true"}), true);
        // unshare's reason, without its name, as the scripts give it.
        constexpr std::string_view name = "unshare: ";
        std::string said = probe.line().value_or("");
        if (said.starts_with(name)) said.erase(0, name.size());
        if (probe.exitStatus() != 0) {
            GTEST_SKIP() << "no private mount namespace here (" << said << ")";
        }
    }

    // The lines of the password database, root's with its home field (the sixth) replaced.
    static std::string withRootHome(std::istream& database, const std::string& home) {
        std::string lines;
        for (std::string line; std::getline(database, line);) {
            std::vector<std::string> fields;
            for (std::size_t start = 0;;) {
                const std::size_t colon = line.find(':', start);
                fields.push_back(line.substr(start, colon - start));
                if (colon == std::string::npos) break;
                start = colon + 1;
            }
            if (fields.size() == 7 && fields[2] == "0") {
                line = fields[0];
                for (std::size_t i = 1; i < fields.size(); ++i)
                    line += ':' + (i == 5 ? home : fields[i]);
            }
            lines += line + '\n';
        }
        return lines;
    }

    fs::path passwordDatabase() const { return databaseFolder_.path() / "passwd"; }

    std::vector<std::string> wrapped(std::vector<std::string> command) const {
        std::vector<std::string> line = {"unshare", "--mount", "--propagation", "private"};
        if (!asRoot_) line.insert(line.begin() + 1, "--map-root-user");
        line.insert(line.end(),
                    {"sh", "-c", "mount --bind \"$1\" /etc/passwd && shift && exec \"$@\"", "sh",
                     passwordDatabase().string()});
        line.insert(line.end(), command.begin(), command.end());
        return line;
    }

    fs::path link(int number) const {
        return fakeHome_.path() / ".config/pelorin-touch/ports" / ("COM" + std::to_string(number));
    }

    bool asRoot_ = false;
    TemporaryDirectory fakeHome_;
    TemporaryDirectory databaseFolder_;
};

TEST_F(ProgramInAFakeHome, ComMakesTheLinkBeforeThePathIsPrintedAndRemovesItOnExit) {
    Simulator simulator(wrapped({KEYER_SIM_PROGRAM, "--com", "7", "--exit-on-close"}));
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    ASSERT_TRUE(fs::is_symlink(link(7)));
    EXPECT_EQ(fs::read_symlink(link(7)), *path);
    EXPECT_THAT(simulator.line(), ::testing::Optional(HasSubstr("as COM7 for the native build")));
    {
        Port port(link(7).string());  // the program opens the port by its name
        ASSERT_TRUE(port.isOpen());
        port.writeEach(HostClose);
    }
    EXPECT_EQ(simulator.exitStatus(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link(7))));
}

TEST_F(ProgramInAFakeHome, AnOpenThroughTheComLinkRebootsAKeyerThatResetsOnOpen) {
    Simulator simulator(wrapped({KEYER_SIM_PROGRAM, "--com", "7", "--reset-on-open", "0"}));
    ASSERT_TRUE(simulator.line());
    {
        Port port(link(7).string());
        ASSERT_TRUE(port.isOpen());
        const std::optional<std::vector<std::string>> boot = simulator.until("booted: ");
        ASSERT_TRUE(boot);
        EXPECT_THAT(*boot, Contains("reboot (the line was opened): power-up state, out of host "
                                    "mode, 0 characters dropped"));
        port.writeEach(Startup);
        EXPECT_EQ(port.readByte(), 23);
    }
    simulator.signal(SIGTERM);
    EXPECT_EQ(simulator.exitStatus(), 0);
}

TEST_F(ProgramInAFakeHome, AStalledStandardOutputNeitherStopsItNorKeepsItFromEnding) {
    // --instant --raw: every byte of the flood is a line, so its standard output, which
    // nobody reads after the first line, is full at once.
    Simulator simulator(wrapped({KEYER_SIM_PROGRAM, "--com", "7", "--instant", "--raw"}));
    const std::optional<std::string> path = simulator.line();
    ASSERT_TRUE(path);
    std::optional<std::chrono::microseconds> took;
    std::size_t stalled = 0;
    std::size_t written = 0;
    {
        const Flood flood(*path);
        ASSERT_TRUE(simulator.outputFills());
        stalled = flood.written();
        EXPECT_TRUE(flood.waitForWritten(stalled + TwiceWhatTheTerminalHolds))
            << "it stopped reading the terminal";
        written = flood.written();
        took = simulator.timeToEnd(SIGTERM);
    }
    std::printf(
        "stalled output: %zu bytes taken, %zu of them after the output was full; "
        "ended %.1f ms after SIGTERM\n",
        written, written - stalled, took ? static_cast<double>(took->count()) / 1000 : -1.0);
    ASSERT_TRUE(took) << "still running";
    EXPECT_EQ(simulator.exitStatus(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link(7))));
    EXPECT_FALSE(fs::exists(link(7).string() + ".owner"));
}

TEST_F(ProgramInAFakeHome, ALinkThatAKilledKeyerSimLeftIsReplacedButNotThatOfOneRunning) {
    {
        Simulator killed(wrapped({KEYER_SIM_PROGRAM, "--com", "7"}));
        ASSERT_TRUE(killed.line());
        killed.signal(SIGKILL);
        killed.exitStatus();
    }
    ASSERT_TRUE(fs::is_symlink(link(7)));  // left behind, with its owner
    ASSERT_TRUE(fs::exists(link(7).string() + ".owner"));

    Simulator next(wrapped({KEYER_SIM_PROGRAM, "--com", "7"}));
    const std::optional<std::string> path = next.line();
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::read_symlink(link(7)), *path);
    EXPECT_THAT(next.line(), ::testing::Optional(HasSubstr("as COM7 for the native build")));
    EXPECT_THAT(next.line(), ::testing::Optional(
                                 HasSubstr("/.config/pelorin-touch/ports/COM7, which keyer-sim ")));

    Simulator third(wrapped({KEYER_SIM_PROGRAM, "--com", "7"}));
    EXPECT_EQ(third.exitStatus(), 1);
    EXPECT_EQ(fs::read_symlink(link(7)), *path);
    next.signal(SIGTERM);
    EXPECT_EQ(next.exitStatus(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link(7))));
}

TEST_F(ProgramInAFakeHome, ALinkThatIsThereAlreadyStopsItAndStays) {
    fs::create_directories(link(3).parent_path());
    fs::create_symlink("/dev/ttyUSB0", link(3));
    Simulator simulator(wrapped({KEYER_SIM_PROGRAM, "--com", "3"}));
    EXPECT_EQ(simulator.exitStatus(), 1);
    EXPECT_EQ(simulator.line(), std::nullopt);
    EXPECT_EQ(fs::read_symlink(link(3)), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace pelorin::keyersim
