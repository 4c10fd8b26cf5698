// The serial seam on POSIX: termios for the line settings, poll-bounded writes for the
// time-outs, reads on the non-blocking descriptor, a descriptor + 1 as the handle. Which values,
// and what a failure means, is decided in keyer_link.cpp; which device a port name opens, and
// whether it may be taken, in ports/port_checks_posix.cpp.

#include "keyer/serial_port_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <map>
#include <optional>
#include <thread>

namespace pelorin {
namespace {

using Clock = std::chrono::steady_clock;

int descriptorOf(PortHandle port) { return static_cast<int>(port - 1); }
PortHandle handleOf(int descriptor) { return PortHandle{descriptor} + 1; }

std::optional<speed_t> speedFor(std::uint32_t baudRate) {
    switch (baudRate) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return std::nullopt;
    }
}

// Whether the driver has put every written byte on the line: its queue is empty and, where
// it can tell (a UART), so is the transmitter, whose FIFO TIOCOUTQ does not count.
bool allSent(int descriptor) {
    int queued = 0;
    if (ioctl(descriptor, TIOCOUTQ, &queued) == 0 && queued > 0) return false;
    unsigned int lineStatus = 0;
    return ioctl(descriptor, TIOCSERGETLSR, &lineStatus) != 0 || (lineStatus & TIOCSER_TEMT) != 0;
}

// Waits until the written bytes are on the line, but not past the deadline: a line that
// flow control or a fault keeps from sending must not hold the program for ever. Whether
// they all went.
bool waitUntilSent(int descriptor, Clock::time_point deadline) {
    constexpr std::chrono::milliseconds Step{2};  // about two bytes at 1200 baud
    while (!allSent(descriptor)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(Step);
    }
    return true;
}

tcflag_t characterSizeFor(std::uint8_t byteSize) {
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

tcflag_t parityFlagsFor(Parity parity) {
    switch (parity) {
    case Parity::Odd: return PARENB | PARODD;
    case Parity::Even: return PARENB;
    case Parity::Mark: return PARENB | PARODD | CMSPAR;
    case Parity::Space: return PARENB | CMSPAR;
    default: return 0;
    }
}

class PosixSerialPort final : public SerialPort {
public:
    explicit PosixSerialPort(const PortFolders& folders) : checks_(folders) {}

    void beginSearch() override { checks_.beginSearch(); }

    // The checks, the open between them, and the exclusivity that the close clears again. The
    // descriptor is watched whatever the open is for.
    PortHandle open(std::u16string_view devicePath, OpenPurpose) override {
        const std::optional<PortCandidate> candidate = checks_.beforeOpen(devicePath);
        if (!candidate) return NoPortHandle;
        const int descriptor =
            ::open(candidate->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            checks_.openFailed(*candidate, errno);
            return NoPortHandle;
        }
        if (!checks_.afterOpen(*candidate, descriptor)) {
            ::close(descriptor);  // what another program set on the terminal stays as it is
            return NoPortHandle;
        }
        const PortHandle handle = handleOf(descriptor);
        ports_[handle] = {};
        ports_[handle].madeExclusive = ioctl(descriptor, TIOCEXCL) == 0;
        return handle;
    }

    OpenOutcome lastOpenOutcome() const override { return checks_.outcome(); }

    // POSIX lets no program suggest the sizes of a terminal's queues.
    bool recommendQueueSizes(PortHandle, std::uint32_t, std::uint32_t) override { return true; }

    LineResult changeLineSettings(PortHandle port, const LineChanges& changes) override {
        const int descriptor = descriptorOf(port);
        termios settings{};
        if (tcgetattr(descriptor, &settings) != 0) return LineResult::ReadRefused;
        // Put back at the close, so that the line is left as it was found.
        ports_[port].found = settings;
        // Raw (cfmakeraw: no echo, line editing, signals, input mapping, IXON flow control
        // or output processing, so 0x0A leaves as 0x0A) and deaf to the carrier; the flags
        // that neither touches keep the driver's value.
        cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL;
        settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        settings.c_cflag |= characterSizeFor(changes.byteSize) | parityFlagsFor(changes.parity);
        if (changes.stopBits != StopBits::One) settings.c_cflag |= CSTOPB;
        if (changes.ctsOutputFlow) settings.c_cflag |= CRTSCTS;
        if (changes.parityCheck) {
            settings.c_iflag |= INPCK;
        } else {
            settings.c_iflag &= ~tcflag_t{INPCK};
        }
        const std::optional<speed_t> speed = speedFor(changes.baudRate);
        if (!speed) return LineResult::WriteRefused;  // a rate that termios cannot name
        cfsetispeed(&settings, *speed);
        cfsetospeed(&settings, *speed);
        if (tcsetattr(descriptor, TCSANOW, &settings) != 0) return LineResult::WriteRefused;
        // RTS as asked, DTR as the driver has it. A pseudo-terminal has no modem lines and
        // refuses this, which leaves its settings as good as they can be.
        int rts = TIOCM_RTS;
        ioctl(descriptor, changes.rtsRaised ? TIOCMBIS : TIOCMBIC, &rts);
        return LineResult::Changed;
    }

    // Kept for this port's writes, which wait for the line no longer than they allow; reads
    // never wait, as the descriptor does not block.
    bool setTimeouts(PortHandle port, const WriteTimeouts& timeouts) override {
        ports_[port].timeouts = timeouts;
        return true;
    }

    bool discardInput(PortHandle port) override {
        return tcflush(descriptorOf(port), TCIFLUSH) == 0;
    }

    Transfer write(PortHandle port, std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return {};
        const int descriptor = descriptorOf(port);
        OpenPort& state = ports_[port];
        const WriteTimeouts timeouts = state.timeouts;
        // As on Windows, no time-outs at all means no time limit.
        const bool bounded = timeouts.perByteMs != 0 || timeouts.constantMs != 0;
        const Clock::time_point deadline =
            Clock::now() +
            std::chrono::milliseconds(std::uint64_t{timeouts.perByteMs} * bytes.size() +
                                      timeouts.constantMs);
        if (bounded) state.sentBy = std::max(state.sentBy, deadline);
        std::size_t written = 0;
        bool gone = false;
        while (written < bytes.size()) {
            const ssize_t put = ::write(descriptor, bytes.data() + written, bytes.size() - written);
            if (put > 0) {
                written += static_cast<std::size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno != EAGAIN) {
                gone = true;  // EIO after a hang-up, ENODEV or ENXIO for a removed device
                break;
            }
            int waitMs = -1;
            if (bounded) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) break;
                waitMs = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
            }
            pollfd writable{descriptor, POLLOUT, 0};
            const int ready = poll(&writable, 1, waitMs);
            if (ready == 0 || (ready < 0 && errno != EINTR)) break;
        }
        return {static_cast<std::int32_t>(written), gone};
    }

    Transfer read(PortHandle port, std::span<std::uint8_t> buffer) override {
        const std::size_t size = std::min<std::size_t>(buffer.size(), INT32_MAX);
        for (;;) {
            const ssize_t got = ::read(descriptorOf(port), buffer.data(), size);
            if (got > 0) return {static_cast<std::int32_t>(got), false};
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return {};
            // The end of the input, or any error (EIO after a hang-up): the descriptor would
            // stay readable for ever, so the line counts as gone.
            return {0, size > 0};
        }
    }

    std::optional<int> readableDescriptor(PortHandle port) const override {
        return descriptorOf(port);
    }

    void* signalledHandle(PortHandle) const override { return nullptr; }

    void close(PortHandle port) override {
        const int descriptor = descriptorOf(port);
        const auto state = ports_.find(port);
        // The line settings go back once the last bytes are out (a change of speed would
        // garble the ones still sending), within the time the writes were given.
        if (state != ports_.end() && state->second.found) {
            // What the line could not carry by then is dropped: the kernel's close would wait
            // for it up to the port's closing_wait (30 s), on a line that flow control or a
            // stalled adapter holds. (A pseudo-terminal's bytes count as sent: its far end
            // reads them later.)
            if (!waitUntilSent(descriptor, state->second.sentBy)) tcflush(descriptor, TCOFLUSH);
            tcsetattr(descriptor, TCSANOW, &*state->second.found);
        }
        // The terminal keeps TIOCEXCL after this close while another descriptor of it stays
        // open (a keyer simulator's), and every later open but root's would fail.
        if (state != ports_.end() && state->second.madeExclusive) ioctl(descriptor, TIOCNXCL);
        if (state != ports_.end()) ports_.erase(state);
        ::close(descriptor);
    }

private:
    struct OpenPort {
        WriteTimeouts timeouts;
        std::optional<termios> found;  // the line settings as the open found them
        Clock::time_point sentBy;      // the deadline of the latest bounded write
        bool madeExclusive = false;    // TIOCEXCL set by this open, and so cleared by its close
    };

    PortChecks checks_;
    std::map<PortHandle, OpenPort> ports_;
};

}  // namespace

std::unique_ptr<SerialPort> makePosixSerialPort(const PortFolders& folders) {
    return std::make_unique<PosixSerialPort>(folders);
}

std::unique_ptr<SerialPort> makeSystemSerialPort() {
    return makePosixSerialPort(systemPortFolders());
}

}  // namespace pelorin
