#pragma once

// The signals that ask the program to stop: SIGTERM (systemd, a shutdown), SIGINT (Ctrl-C)
// and SIGHUP (the end of the login or terminal). Caught, they end the run as a close of the
// window does, so the keyer still leaves host mode. POSIX only: stop_signals_posix.cpp.

#include <signal.h>

#include <array>

namespace pelorin {

class StopSignals {
public:
    // From now on each of the signals writes a byte into a pipe, so that one that comes
    // before anything watches the pipe is kept. Without a pipe the signals keep their
    // actions. A SIGHUP that the program was started ignoring (nohup) stays ignored.
    StopSignals();
    // Gives the signals back the actions they had, and closes the pipe.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The pipe's read end (non-blocking), readable once a signal has come; -1 without a pipe.
    int readableDescriptor() const { return readEnd_; }

private:
    static constexpr std::array<int, 3> Caught = {SIGTERM, SIGINT, SIGHUP};

    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::array<struct sigaction, Caught.size()> previous_{};
};

}  // namespace pelorin
