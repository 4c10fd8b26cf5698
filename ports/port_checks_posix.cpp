// The checks of a port on POSIX: stat for the device that a path names, TIOCGDEV for the
// terminal that a descriptor is, flock and TIOCGEXCL for another opener's hold. Which
// terminals are another program's is read in terminal_claims.cpp, which links an ended owner
// left in port_owner.cpp.

#include "ports/port_checks_posix.h"

#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "ports/port_listing_posix.h"
#include "ports/port_name.h"
#include "ports/port_owner_posix.h"
#include "ports/user_home_posix.h"
#include "text/utf8.h"

namespace pelorin {
namespace {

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

}  // namespace

PortFolders systemPortFolders() {
    const std::string home = homeFromPasswordDatabase();
    return {home.empty() ? std::string() : portLinksFolder(home), "/dev"};
}

PortChecks::PortChecks(const PortFolders& folders)
    : devices_(portLinksIn(folders.links), devicesIn(folders.devices)),
      linksFolder_(folders.links),
      lockFolders_(folders.locks) {}

void PortChecks::beginSearch() {
    // A retry of a pinned COMn takes a link that the operator (or keyer-sim) made since.
    devices_.relink(portLinksIn(linksFolder_));
    processView_.reset();
    consoles_.reset();
}

std::optional<PortCandidate> PortChecks::beforeOpen(std::u16string_view devicePath) {
    outcome_ = {};
    unchecked_ = false;
    const std::optional<PortDevice> device = devices_.deviceForPath(devicePath);
    if (!device) {
        refuse(OpenVerdict::NoDevice, wouldBeLink(devicePath));
        return std::nullopt;
    }
    PortCandidate candidate{device->path, resolvedPath(device->path), {}, device->source};
    outcome_.device = candidate.path;
    if (!candidate.target.empty() && candidate.target != candidate.path) {
        outcome_.leadsTo = candidate.target;
    }

    struct stat status {};
    if (stat(candidate.path.c_str(), &status) != 0) {
        refuseForError(errno, candidate.path);
        return std::nullopt;
    }
    if (!S_ISCHR(status.st_mode)) {
        refuse(OpenVerdict::NotATerminal);
        return std::nullopt;
    }
    if (isLeftByEndedOwner(candidate.path)) {
        refuse(OpenVerdict::LeftByEndedOwner);
        return std::nullopt;
    }
    candidate.named = {major(status.st_rdev), minor(status.st_rdev)};
    if (const std::optional<OpenVerdict> claimed =
            claimOn(candidate.named, status.st_dev, candidate.target, candidate.source)) {
        refuse(*claimed);
        return std::nullopt;
    }
    return candidate;
}

void PortChecks::openFailed(const PortCandidate& candidate, int error) {
    refuseForError(error, candidate.path);
}

bool PortChecks::afterOpen(const PortCandidate& candidate, int descriptor) {
    const std::optional<DeviceNumber> terminal = terminalOf(descriptor);
    if (!terminal) {
        refuse(OpenVerdict::NotATerminal);
        return false;
    }
    if (*terminal != candidate.named) {
        refuse(OpenVerdict::StandsForAnotherTerminal);
        return false;
    }
    struct stat status {};
    const dev_t fileSystem = fstat(descriptor, &status) == 0 ? status.st_dev : 0;
    if (const std::optional<OpenVerdict> claimed =
            claimOn(*terminal, fileSystem, candidate.target, candidate.source)) {
        refuse(*claimed);
        return false;
    }
    // Exclusive: another holder's lock refuses the port, and so does a terminal that is
    // exclusive already (only root gets that far: TIOCEXCL refuses every other opener).
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            refuse(OpenVerdict::HeldByAnotherProgram);
        } else {
            outcome_.error = error;
            refuse(OpenVerdict::SystemError);
        }
        return false;
    }
    if (int exclusive = 0; ioctl(descriptor, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        refuse(OpenVerdict::HeldByAnotherProgram);
        return false;
    }
    outcome_.verdict = unchecked_ ? OpenVerdict::OpenedUnchecked : OpenVerdict::Opened;
    return true;
}

void PortChecks::refuse(OpenVerdict verdict, std::string device) {
    outcome_.verdict = verdict;
    if (!device.empty()) outcome_.device = std::move(device);
}

void PortChecks::refuseForError(int error, const std::string& path) {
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
std::string PortChecks::wouldBeLink(std::u16string_view devicePath) const {
    const std::optional<int> number = portNumberOfDevicePath(devicePath);
    if (!number || linksFolder_.empty()) return {};
    return linksFolder_ + "/" + encodeUtf8(portNameFor(*number));
}

// Why a terminal, by its number and the file system of its node, is not the keyer's; nothing
// when it may be. A terminal that another program has as its own does not open, as a COM port
// that another program holds does not on Windows: the probe goes on to the next number.
std::optional<OpenVerdict> PortChecks::claimOn(DeviceNumber terminal, dev_t fileSystem,
                                               const std::string& target, PortSource source) {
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
    if (const auto held = processes.terminals.find(terminal); held != processes.terminals.end()) {
        // A pseudo-terminal's number is one devpts's: a process with a devpts of its own has
        // another terminal of that number.
        const bool pseudo = terminalKindOf(terminal) == TerminalKind::PseudoTerminal;
        for (const std::int32_t pid : held->second) {
            if (pseudo && hasOtherPseudoTerminals(pid, fileSystem)) continue;
            outcome_.process = pid;
            return OpenVerdict::ControllingTerminal;
        }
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
    unchecked_ = !processes.complete && terminalKindOf(terminal) == TerminalKind::PseudoTerminal;
    if (unchecked_ && source == PortSource::DeviceFolder) {
        return OpenVerdict::UncheckedPseudoTerminal;
    }
    return std::nullopt;
}

// A link beside which an owner record (COMn.owner) names a process that has ended, while the
// link still leads where that owner pointed it: its terminal may belong to another program
// since.
bool PortChecks::isLeftByEndedOwner(const std::string& path) {
    std::error_code error;
    const std::filesystem::path link(path);
    const std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (error) return false;
    std::filesystem::path record = link;
    record += ".owner";
    if (!ownerProcesses_) ownerProcesses_ = systemProcessTable();
    return leftBehind(record, target.string(), *ownerProcesses_).has_value();
}

// The controlling terminals of all processes, read once at the first device of a search that
// needs them and kept for the rest of it (the probe and the reopen after it follow at once): a
// read of /proc per device would cost a pass over every process for each of a machine's
// ttyS<k>.
const ProcessView& PortChecks::processView() {
    if (!processView_) processView_ = pelorin::processView();
    return *processView_;
}

const std::set<DeviceNumber>& PortChecks::consoles() {
    if (!consoles_) consoles_ = consoleTerminals();
    return *consoles_;
}

}  // namespace pelorin
