#include "app/stop_signals_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin {
namespace {

// A signal handler gets no object, so the pipe it writes into is the process's.
int stopPipe = -1;

void requestStop(int) {
    const int saved = errno;
    const char request = 1;
    // A full pipe holds a request already.
    const ssize_t written = write(stopPipe, &request, 1);
    static_cast<void>(written);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    stopPipe = writeEnd_;

    struct sigaction action {};
    action.sa_handler = requestStop;
    action.sa_flags = SA_RESTART;  // a write to the keyer goes on after the signal
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < Caught.size(); ++i) {
        sigaction(Caught[i], nullptr, &previous_[i]);
        // nohup asks for the program to outlive its terminal.
        if (Caught[i] == SIGHUP && previous_[i].sa_handler == SIG_IGN) continue;
        sigaction(Caught[i], &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    if (writeEnd_ < 0) return;
    for (std::size_t i = 0; i < Caught.size(); ++i) sigaction(Caught[i], &previous_[i], nullptr);
    stopPipe = -1;
    close(writeEnd_);
    close(readEnd_);
}

}  // namespace pelorin
