/*
 * Sends queued transcript lines to standard output as far as it accepts them. line() adds to the
 * queue and tries a write unless the last one was refused; writeSome() goes on until the queue is
 * empty, the descriptor is full or a write fails for good; drain() alternates it with poll() until
 * a deadline.
 */
#include "tools/keyer-sim/standard_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pelorin::keyersim {
namespace {

constexpr std::size_t LargestWrite = 65536;

int reopenedWithoutBlocking() {
    struct stat info {};
    if (fstat(STDOUT_FILENO, &info) != 0 || S_ISREG(info.st_mode)) return -1;
    // Opening the /proc path creates a new file description, while dup() would share its flags
    // with the old one.
    return open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

// own_ is set from descriptor_ before the fallback to STDOUT_FILENO, so the destructor closes only
// a reopened descriptor.
StandardOutput::StandardOutput(std::size_t capacity)
    : queue_(capacity), descriptor_(reopenedWithoutBlocking()), own_(descriptor_ >= 0) {
    if (!own_) descriptor_ = STDOUT_FILENO;
}

StandardOutput::~StandardOutput() {
    if (own_) close(descriptor_);
}

void StandardOutput::line(std::string_view text) {
    if (closed_) return;
    queue_.add(text);
    if (!full_) writeSome();
}

void StandardOutput::writeSome() {
    full_ = false;
    while (waiting()) {
        const std::string_view pending = queue_.pending();
        const ssize_t written =
            write(descriptor_, pending.data(), std::min(pending.size(), LargestWrite));
        if (written > 0) {
            queue_.written(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            full_ = true;
            return;
        } else {
            closed_ = true;  // EPIPE and the like: the transcript has no reader any more
        }
    }
}

void StandardOutput::drain(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    writeSome();
    while (waiting()) {
        // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd writable{descriptor_, POLLOUT, 0};
        if (poll(&writable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
        writeSome();
    }
}

}  // namespace pelorin::keyersim
