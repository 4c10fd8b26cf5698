#pragma once

// What the tests of the POSIX serial seam share: descriptors and pseudo-terminals of their own,
// processes that hold a terminal, and a child process to run a piece of a test in (as another
// user, in another namespace, with a controlling terminal).

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace pelorin::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A descriptor of the test's own, closed with it.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    Descriptor(const fs::path& path, int flags)
        : descriptor_(::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC)) {}
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// How many descriptors of this process are open on the file.
inline int descriptorsOpenOn(const fs::path& file) {
    const fs::path wanted = fs::canonical(file);
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == wanted) ++count;
    }
    return count;
}

// The terminal's TIOCEXCL state, as another descriptor of it sees it.
inline bool isExclusive(const std::string& terminal) {
    Descriptor other(terminal, O_RDWR | O_NONBLOCK);
    int state = -1;
    EXPECT_EQ(ioctl(other.get(), TIOCGEXCL, &state), 0);
    return state != 0;
}

inline termios lineOf(const std::string& terminal) {
    Descriptor other(terminal, O_RDWR | O_NONBLOCK);
    termios settings{};
    EXPECT_EQ(tcgetattr(other.get(), &settings), 0);
    return settings;
}

// Everything of a line's settings that tcgetattr shows.
inline auto lineSettingsOf(const termios& t) {
    return std::make_tuple(t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag,
                           std::string(reinterpret_cast<const char*>(t.c_cc), sizeof t.c_cc),
                           cfgetispeed(&t), cfgetospeed(&t));
}

// Puts the terminal into a state that no open would leave: cooked, echoing, 9600 baud.
inline void makeCooked(const std::string& terminal) {
    Descriptor own(terminal, O_RDWR | O_NONBLOCK);
    termios cooked{};
    ASSERT_EQ(tcgetattr(own.get(), &cooked), 0);
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_cflag &= ~tcflag_t{CSTOPB | CLOCAL};
    cooked.c_cc[VMIN] = 1;
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    ASSERT_EQ(tcsetattr(own.get(), TCSANOW, &cooked), 0);
}

// Every byte that arrives at a terminal's far end until it has been quiet for a moment, and
// at least `count` of them if they come within seconds.
inline Bytes receivedAt(int master, std::size_t count) {
    Bytes bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const bool enough = bytes.size() >= count;
        if (!enough && std::chrono::steady_clock::now() > deadline) break;
        pollfd readable{master, POLLIN, 0};
        if (poll(&readable, 1, enough ? 100 : 50) <= 0) {
            if (enough) break;
            continue;
        }
        std::uint8_t buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

// A process in a session of its own whose controlling terminal is the given one, as a
// shell's is; it ends with this object.
class ControllingProcess {
public:
    explicit ControllingProcess(const std::string& terminal) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(hold_) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold_[1]);
            const int descriptor = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
            const char taken = setsid() >= 0 && ioctl(descriptor, TIOCSCTTY, 0) == 0 ? '1' : '0';
            static_cast<void>(::write(ready[1], &taken, 1));
            char none = 0;
            static_cast<void>(::read(hold_[0], &none, 1));  // until the test lets go
            _exit(0);
        }
        ::close(ready[1]);
        ::close(hold_[0]);
        char taken = '0';
        const bool told = ::read(ready[0], &taken, 1) == 1;
        ::close(ready[0]);
        controls_ = told && taken == '1';
    }
    ~ControllingProcess() {
        ::close(hold_[1]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    ControllingProcess(const ControllingProcess&) = delete;
    ControllingProcess& operator=(const ControllingProcess&) = delete;

    bool controls() const { return controls_; }
    pid_t pid() const { return pid_; }

private:
    int hold_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool controls_ = false;
};

// The pid of a process that has ended and been reaped: no process has it (until the system
// gives it out again, which takes a walk through every other pid).
inline pid_t pidOfAnEndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Runs the function in a child process of its own and gives back the text it returned, or
// nothing when the child did not end normally. The child ends with _exit, so nothing of the
// test's own state is torn down there (no GoogleTest assertion may be used in it).
inline std::optional<std::string> inChildProcess(const std::function<std::string()>& piece) {
    int result[2];
    if (pipe(result) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        ::close(result[0]);
        const std::string text = piece();
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t put = ::write(result[1], text.data() + sent, text.size() - sent);
            if (put <= 0) break;
            sent += static_cast<std::size_t>(put);
        }
        _exit(0);
    }
    ::close(result[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(result[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

}  // namespace pelorin::testing
