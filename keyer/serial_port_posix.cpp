// The serial seam on POSIX: termios for the line settings, poll-bounded writes for the
// time-outs, reads on the non-blocking descriptor, a descriptor + 1 as the handle. Which values,
// and what a failure means, is decided in keyer_link.cpp; which device a port name opens, in
// port_device_map.cpp; which terminals are another program's, in terminal_claims.cpp, and
// which links an ended keyer-sim left, in port_owner.cpp.

#include "keyer/serial_port_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "keyer/port_device_map.h"
#include "keyer/port_owner_posix.h"
#include "keyer/terminal_claims_posix.h"
#include "keyer/user_home_posix.h"
#include "text/windows_1252.h"

namespace pelorin {
namespace {

using Clock = std::chrono::steady_clock;

int descriptorOf(PortHandle port) { return static_cast<int>(port - 1); }
PortHandle handleOf(int descriptor) { return PortHandle{descriptor} + 1; }

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return names;
    while (const dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
    closedir(directory);
    return names;
}

// The path with every link followed, or empty when it leads nowhere.
std::string resolved(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string result(real);
    std::free(real);
    return result;
}

std::vector<PortLink> portLinksIn(const std::string& folder) {
    std::vector<PortLink> links;
    for (std::string& name : entriesOf(folder)) {
        std::string path = folder + "/" + name;
        std::string target = resolved(path);
        links.push_back({std::move(name), std::move(path), std::move(target)});
    }
    return links;
}

DeviceListing devicesIn(const std::string& folder) {
    DeviceListing listing{folder, {}};
    for (std::string& name : entriesOf(folder)) {
        std::string target = resolved(folder + "/" + name);
        listing.entries.push_back({std::move(name), std::move(target)});
    }
    return listing;
}

// The terminal that the descriptor is (TIOCGDEV: /dev/tty gives the opener's own terminal, not
// 5:0), or nothing when it is no terminal. Where the system cannot tell (qemu-user answers
// ENOSYS), a terminal is taken to be the device that the descriptor names.
std::optional<DeviceNumber> terminalOf(int descriptor) {
    unsigned int encoded = 0;
    if (ioctl(descriptor, TIOCGDEV, &encoded) == 0) return deviceNumberOfEncoded(encoded);
    const bool noTerminal = errno == ENOTTY;
    struct stat status {};
    if (noTerminal || !isatty(descriptor) || fstat(descriptor, &status) != 0) {
        return std::nullopt;
    }
    return DeviceNumber{major(status.st_rdev), minor(status.st_rdev)};
}

// The group of the device where it may read and write it and this program is not in it (the
// group "dialout" of a USB serial adapter on Debian); empty otherwise, as joining no group
// would help.
std::string groupThatMayOpen(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {};
    if ((status.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return {};
    if (getegid() == status.st_gid) return {};
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0 && getgroups(count, groups.data()) == count &&
        std::find(groups.begin(), groups.end(), status.st_gid) != groups.end()) {
        return {};
    }
    const group* entry = getgrgid(status.st_gid);
    return entry != nullptr && entry->gr_name != nullptr ? entry->gr_name : std::string();
}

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
// flow control or a fault keeps from sending must not hold the program for ever.
void waitUntilSent(int descriptor, Clock::time_point deadline) {
    constexpr std::chrono::milliseconds Step{2};  // about two bytes at 1200 baud
    while (!allSent(descriptor) && Clock::now() < deadline) std::this_thread::sleep_for(Step);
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
    explicit PosixSerialPort(const PortFolders& folders)
        : devices_(portLinksIn(folders.links), devicesIn(folders.devices)),
          linksFolder_(folders.links),
          lockFolders_(folders.locks) {}

    void beginSearch() override {
        processView_.reset();
        consoles_.reset();
    }

    // Every check that can be made before the open is made first, so that another program's
    // terminal is not even opened (an open of a serial line may change its modem lines); the
    // same checks then look at the terminal that the descriptor really is.
    PortHandle open(std::u16string_view devicePath) override {
        outcome_ = {};
        unchecked_ = false;
        const std::optional<PortDevice> device = devices_.deviceForPath(devicePath);
        if (!device) return refuse(OpenVerdict::NoDevice, wouldBeLink(devicePath));
        outcome_.device = device->path;
        const std::string target = resolved(device->path);
        if (!target.empty() && target != device->path) outcome_.leadsTo = target;

        struct stat status {};
        if (stat(device->path.c_str(), &status) != 0) return refuseForError(errno, device->path);
        if (!S_ISCHR(status.st_mode)) return refuse(OpenVerdict::NotATerminal);
        if (isLeftByEndedKeyerSim(device->path)) return refuse(OpenVerdict::LeftByEndedKeyerSim);
        const DeviceNumber named{major(status.st_rdev), minor(status.st_rdev)};
        if (const std::optional<OpenVerdict> claimed = claimOn(named, target, device->source)) {
            return refuse(*claimed);
        }

        const int descriptor =
            ::open(device->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) return refuseForError(errno, device->path);
        const auto refuseOpen = [this, descriptor](OpenVerdict verdict) {
            ::close(descriptor);  // what another program set on the terminal stays as it is
            return refuse(verdict);
        };
        const std::optional<DeviceNumber> terminal = terminalOf(descriptor);
        if (!terminal) return refuseOpen(OpenVerdict::NotATerminal);
        if (*terminal != named) return refuseOpen(OpenVerdict::StandsForAnotherTerminal);
        if (const std::optional<OpenVerdict> claimed = claimOn(*terminal, target, device->source)) {
            return refuseOpen(*claimed);
        }
        // Exclusive: another holder's lock refuses the port, and so does a terminal that is
        // exclusive already (only root gets that far: TIOCEXCL refuses every other opener).
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) return refuseOpen(OpenVerdict::HeldByAnotherProgram);
            outcome_.error = error;
            return refuseOpen(OpenVerdict::SystemError);
        }
        if (int exclusive = 0; ioctl(descriptor, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
            return refuseOpen(OpenVerdict::HeldByAnotherProgram);
        }
        const PortHandle handle = handleOf(descriptor);
        ports_[handle] = {};
        ports_[handle].madeExclusive = ioctl(descriptor, TIOCEXCL) == 0;
        outcome_.verdict = unchecked_ ? OpenVerdict::OpenedUnchecked : OpenVerdict::Opened;
        return handle;
    }

    OpenOutcome lastOpenOutcome() const override { return outcome_; }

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

    void close(PortHandle port) override {
        const int descriptor = descriptorOf(port);
        const auto state = ports_.find(port);
        // The line settings go back once the last bytes are out (a change of speed would
        // garble the ones still sending), within the time the writes were given.
        if (state != ports_.end() && state->second.found) {
            waitUntilSent(descriptor, state->second.sentBy);
            tcsetattr(descriptor, TCSANOW, &*state->second.found);
        }
        // The terminal keeps TIOCEXCL after this close while another descriptor of it stays
        // open (a keyer simulator's), and every later open but root's would fail.
        if (state != ports_.end() && state->second.madeExclusive) ioctl(descriptor, TIOCNXCL);
        if (state != ports_.end()) ports_.erase(state);
        ::close(descriptor);
    }

    std::vector<std::uint8_t> toCodePage(std::u16string_view text) override {
        return encodeWindows1252(text);
    }

private:
    struct OpenPort {
        WriteTimeouts timeouts;
        std::optional<termios> found;  // the line settings as the open found them
        Clock::time_point sentBy;      // the deadline of the latest bounded write
        bool madeExclusive = false;    // TIOCEXCL set by this open, and so cleared by its close
    };

    PortHandle refuse(OpenVerdict verdict, std::string device = {}) {
        outcome_.verdict = verdict;
        if (!device.empty()) outcome_.device = std::move(device);
        return NoPortHandle;
    }

    PortHandle refuseForError(int error, const std::string& path) {
        switch (error) {
        case ENOENT:
        case ENOTDIR: return refuse(OpenVerdict::Missing);
        case EACCES:
        case EPERM:
            outcome_.group = groupThatMayOpen(path);
            return refuse(OpenVerdict::PermissionDenied);
        case EBUSY: return refuse(OpenVerdict::HeldByAnotherProgram);  // TIOCEXCL of another
        default: outcome_.error = error; return refuse(OpenVerdict::SystemError);
        }
    }

    // The link that would give a port name its device, for telling where one is missing.
    std::string wouldBeLink(std::u16string_view devicePath) const {
        const std::optional<int> number = portNumberOfDevicePath(devicePath);
        if (!number || linksFolder_.empty()) return {};
        return linksFolder_ + "/COM" + std::to_string(*number);
    }

    // Why a terminal, by its number, is not the keyer's; nothing when it may be. A terminal
    // that another program has as its own does not open, as a COM port that another program
    // holds does not on Windows: the probe goes on to the next number.
    std::optional<OpenVerdict> claimOn(DeviceNumber terminal, const std::string& target,
                                       PortSource source) {
        switch (terminalKindOf(terminal)) {
        case TerminalKind::ControllingTerminal: return OpenVerdict::StandsForAnotherTerminal;
        case TerminalKind::PseudoTerminalMaster: return OpenVerdict::PseudoTerminalMaster;
        case TerminalKind::Console:
        case TerminalKind::OtherAuxiliary: return OpenVerdict::Console;
        case TerminalKind::Line:
        case TerminalKind::PseudoTerminal: break;
        }
        if (consoles().contains(terminal)) return OpenVerdict::Console;
        const ProcessView& processes = processView();
        if (const auto holder = processes.terminals.find(terminal);
            holder != processes.terminals.end()) {
            outcome_.process = holder->second;
            return OpenVerdict::ControllingTerminal;
        }
        std::vector<std::string> paths{target};
        if (std::string own = devicePathOf(terminal); !own.empty() && own != target) {
            paths.push_back(std::move(own));
        }
        if (const std::optional<std::int32_t> holder = liveUucpLockHolder(paths, lockFolders_)) {
            outcome_.process = *holder;
            return OpenVerdict::Locked;
        }
        // Out of sight, a shell's pseudo-terminal looks like any other: only one that the
        // operator named is taken, and the program says that it could not check it.
        unchecked_ = !processes.complete &&
                     terminalKindOf(terminal) == TerminalKind::PseudoTerminal;
        if (unchecked_ && source == PortSource::DeviceFolder) {
            return OpenVerdict::UncheckedPseudoTerminal;
        }
        return std::nullopt;
    }

    // A link beside which keyer-sim's owner record (COMn.owner) names a keyer-sim that has
    // ended, while the link still leads where that keyer-sim pointed it: its terminal may
    // belong to another program since.
    bool isLeftByEndedKeyerSim(const std::string& path) {
        std::error_code error;
        const std::filesystem::path link(path);
        const std::filesystem::path target = std::filesystem::read_symlink(link, error);
        if (error) return false;
        std::filesystem::path record = link;
        record += ".owner";
        if (!ownerProcesses_) ownerProcesses_ = systemProcessTable();
        return leftBehind(record, target.string(), *ownerProcesses_).has_value();
    }

    // The controlling terminals of all processes, read once at the first device of a search
    // that needs them and kept for the rest of it (the probe and the reopen after it follow
    // at once): a read of /proc per device would cost a pass over every process for each of
    // a machine's ttyS<k>.
    const ProcessView& processView() {
        if (!processView_) processView_ = pelorin::processView();
        return *processView_;
    }

    const std::set<DeviceNumber>& consoles() {
        if (!consoles_) consoles_ = consoleTerminals();
        return *consoles_;
    }

    PortDeviceMap devices_;
    std::string linksFolder_;
    std::vector<std::string> lockFolders_;
    std::optional<ProcessView> processView_;
    std::optional<std::set<DeviceNumber>> consoles_;
    std::optional<ProcessTable> ownerProcesses_;
    std::map<PortHandle, OpenPort> ports_;
    OpenOutcome outcome_;
    bool unchecked_ = false;  // the latest open's terminal could not be checked
};

}  // namespace

std::unique_ptr<SerialPort> makePosixSerialPort(const PortFolders& folders) {
    return std::make_unique<PosixSerialPort>(folders);
}

std::unique_ptr<SerialPort> makeSystemSerialPort() {
    const std::string home = homeFromPasswordDatabase();
    return makePosixSerialPort({home.empty() ? std::string() : portLinksFolder(home), "/dev"});
}

}  // namespace pelorin
