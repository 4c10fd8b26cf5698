// Which terminals the POSIX serial seam refuses (by the checks of ports/port_checks_posix.cpp)
// and what it says of each (its OpenOutcome), against pseudo-terminals that the tests own:
// terminals that stand for another, consoles, another program's exclusive or locked terminal, a
// link that an ended keyer-sim left, the view from a PID namespace of its own, and an open as
// an ordinary user.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "keyer/keyer_commands.h"
#include "keyer/keyer_link.h"
#include "keyer/serial_port_posix.h"
#include "ports/port_name.h"
#include "ports/port_owner_posix.h"
#include "ports/terminal_claims.h"
#include "tests/posix/private_mounts.h"
#include "tests/posix/terminal_helpers.h"
#include "tests/tools/keyer_sim/temporary_directory.h"
#include "text/utf8.h"
#include "tools/keyer-sim/pseudo_terminal.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using keyersim::PseudoTerminal;
using keyersim::testing::TemporaryDirectory;
using testing::Descriptor;
using ::testing::ElementsAre;
using testing::inChildProcess;
using ::testing::IsEmpty;
using testing::isExclusive;
using testing::receivedAt;

// The uids of two ordinary users without a password entry (only root can become them).
constexpr uid_t SomeUser = 48601;
constexpr uid_t AnotherUser = 48602;

// The verdict of an outcome as a word, so that a failure names it.
std::string nameOf(OpenVerdict verdict) {
    switch (verdict) {
    case OpenVerdict::Opened: return "Opened";
    case OpenVerdict::OpenedUnchecked: return "OpenedUnchecked";
    case OpenVerdict::NotTold: return "NotTold";
    case OpenVerdict::NoDevice: return "NoDevice";
    case OpenVerdict::Missing: return "Missing";
    case OpenVerdict::PermissionDenied: return "PermissionDenied";
    case OpenVerdict::HeldByAnotherProgram: return "HeldByAnotherProgram";
    case OpenVerdict::ControllingTerminal: return "ControllingTerminal";
    case OpenVerdict::Locked: return "Locked";
    case OpenVerdict::NotATerminal: return "NotATerminal";
    case OpenVerdict::StandsForAnotherTerminal: return "StandsForAnotherTerminal";
    case OpenVerdict::PseudoTerminalMaster: return "PseudoTerminalMaster";
    case OpenVerdict::Console: return "Console";
    case OpenVerdict::LeftByEndedOwner: return "LeftByEndedOwner";
    case OpenVerdict::UncheckedPseudoTerminal: return "UncheckedPseudoTerminal";
    case OpenVerdict::LineSettingsRefused: return "LineSettingsRefused";
    case OpenVerdict::SystemError: return "SystemError";
    }
    return "?";
}

// An outcome in one line: the verdict, and the facts that go with it where there are any.
std::string describe(const OpenOutcome& outcome) {
    std::string text = nameOf(outcome.verdict);
    if (outcome.process != 0) text += " process " + std::to_string(outcome.process);
    if (!outcome.group.empty()) text += " group " + outcome.group;
    if (outcome.error != 0) text += " error " + std::to_string(outcome.error);
    return text;
}

std::u16string pathText(const std::string& bytes) { return decodeUtf8KeepingBytes(bytes); }
PinnedPort pinned(const std::string& path) { return {pathText(path), pathText(path)}; }

bool isRoot() { return geteuid() == 0; }

std::string fileText(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

class TerminalChecks : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(links_);
        fs::create_directory(devices_);
        fs::create_directory(locks_);
    }

    // The seam lists the folders when it is made; lock files are looked for in a folder of
    // the test's own, not the machine's.
    std::unique_ptr<SerialPort> seam() const {
        return makePosixSerialPort({links_.string(), devices_.string(), {locks_.string()}});
    }

    // What the seam makes of a pinned path: its outcome, and the handle closed again.
    OpenOutcome outcomeOfPinned(const std::string& path) const {
        const auto serial = seam();
        KeyerLink link(*serial);
        link.connectPinned(pinned(path));
        return serial->lastOpenOutcome();
    }

    void linkPort(int n, const fs::path& target) const {
        fs::create_symlink(target, links_ / ("COM" + std::to_string(n)));
    }

    TemporaryDirectory folders_;
    fs::path links_ = folders_.path() / "ports";
    fs::path devices_ = folders_.path() / "dev";
    fs::path locks_ = folders_.path() / "lock";
    PseudoTerminal terminal_;
};

// /dev/tty, /dev/console, /dev/tty0 and /dev/ptmx open, each another terminal than the path
// names: the opener's own controlling terminal, the console, the current virtual console, a
// new pseudo-terminal. Neither they nor a link to them are ever taken.
struct StandInCase {
    const char* label;
    const char* device;
    OpenVerdict verdict;
};

void PrintTo(const StandInCase& c, std::ostream* out) { *out << c.label; }

class TerminalThatStandsForAnother : public TerminalChecks,
                                     public ::testing::WithParamInterface<StandInCase> {};

TEST_P(TerminalThatStandsForAnother, IsRefusedByItsPathAndThroughALink) {
    const StandInCase& c = GetParam();
    if (!fs::exists(c.device)) GTEST_SKIP() << c.device << " is not on this machine";
    linkPort(1, c.device);

    EXPECT_EQ(describe(outcomeOfPinned(c.device)), nameOf(c.verdict));
    EXPECT_EQ(describe(outcomeOfPinned((links_ / "COM1").string())), nameOf(c.verdict));
    const auto serial = seam();
    KeyerLink link(*serial);
    EXPECT_FALSE(link.connectKeyer().found);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, TerminalThatStandsForAnother,
    ::testing::Values(StandInCase{"dev_tty", "/dev/tty", OpenVerdict::StandsForAnotherTerminal},
                      StandInCase{"dev_console", "/dev/console", OpenVerdict::Console},
                      StandInCase{"dev_tty0", "/dev/tty0", OpenVerdict::Console},
                      StandInCase{"dev_tty1", "/dev/tty1", OpenVerdict::Console},
                      StandInCase{"dev_ptmx", "/dev/ptmx", OpenVerdict::PseudoTerminalMaster}),
    [](const auto& info) { return std::string(info.param.label); });

// The kernel's console on a serial line (console=ttyS0) writes boot and kernel messages to it,
// and may have a login on it: never the keyer's. Here a /sys/class/tty of this process's own
// puts the console on the test's terminal.
TEST_F(TerminalChecks, TheSerialLineThatTheKernelsConsoleWritesToIsRefused) {
    if (std::string why; !testing::enterPrivateMountNamespace(why)) GTEST_SKIP() << why;
    const fs::path ttyClass = "/sys/class/tty";
    // The console's file of its own is mounted on the folder, which only a mounted /sys has.
    if (!fs::is_directory(ttyClass)) GTEST_SKIP() << "no /sys here (no " << ttyClass << ")";
    struct stat status {};
    ASSERT_EQ(stat(terminal_.slavePath().c_str(), &status), 0);
    const testing::EmptyFolderMount classes(ttyClass);
    ASSERT_TRUE(classes.mounted());
    fs::create_directories(ttyClass / "console");
    fs::create_directories(ttyClass / "ttyS0");
    std::ofstream(ttyClass / "console" / "active") << "tty0 ttyS0\n";
    std::ofstream(ttyClass / "ttyS0" / "dev")
        << major(status.st_rdev) << ":" << minor(status.st_rdev) << "\n";
    const PseudoTerminal other;
    linkPort(1, terminal_.slavePath());
    linkPort(2, other.slavePath());

    const auto serial = seam();
    KeyerLink link(*serial);
    EXPECT_EQ(link.connectKeyer().portName, u"COM2");
    link.closePort();

    EXPECT_EQ(describe(outcomeOfPinned(terminal_.slavePath())), "Console");
    EXPECT_THAT(receivedAt(terminal_.master(), 0), IsEmpty());
}

// The fault seen: --port /dev/tty wrote the start-up into the terminal of the shell that
// started the program. Here a child has the test's terminal as its controlling terminal, as a
// program started from a shell has, and pins /dev/tty.
TEST_F(TerminalChecks, DevTtyNeverReachesTheControllingTerminalOfTheProgram) {
    const std::optional<std::string> result = inChildProcess([this] {
        const int own = ::open(terminal_.slavePath().c_str(), O_RDWR | O_NOCTTY);
        if (setsid() < 0 || ioctl(own, TIOCSCTTY, 0) != 0) return std::string("no terminal");
        const auto serial = seam();
        KeyerLink link(*serial);
        const ConnectResult connected = link.connectPinned(pinned("/dev/tty"));
        if (connected.found) link.writeBytes(findKeyerCommand(keyer_code::HostOpen)->bytes());
        return describe(serial->lastOpenOutcome());
    });

    EXPECT_EQ(result, "StandsForAnotherTerminal");
    EXPECT_THAT(receivedAt(terminal_.master(), 0), IsEmpty());
}

// A reopen after the line went away looks at the system afresh: a terminal that became a
// shell's own since the connect is passed over, and one that no process has any longer is
// taken, though the connect's search had seen both the other way round.
TEST_F(TerminalChecks, AReopenSeesTheTerminalsThatProcessesHaveNow) {
    PseudoTerminal later;
    std::optional<testing::ControllingProcess> earlier(later.slavePath());
    ASSERT_TRUE(earlier->controls());
    linkPort(3, terminal_.slavePath());
    linkPort(4, later.slavePath());
    const auto serial = seam();
    KeyerLink link(*serial);
    const ConnectResult connected = link.connectKeyer();
    ASSERT_EQ(connected.portToReopen, (PinnedPort{u"COM3", u"\\\\.\\COM3"}));
    link.closePort();

    earlier.reset();  // first: a child forked later would keep it waiting
    const testing::ControllingProcess shell(terminal_.slavePath());
    ASSERT_TRUE(shell.controls());

    EXPECT_EQ(link.reopen(*connected.portToReopen), NoPortHandle);
    EXPECT_EQ(describe(serial->lastOpenOutcome()),
              "ControllingTerminal process " + std::to_string(shell.pid()));
    EXPECT_GT(link.reopen({u"COM4", u"\\\\.\\COM4"}), 0);
}

// Root opens a terminal that another program made exclusive (TIOCEXCL keeps out every opener
// but root): it is the other program's all the same, and the other program keeps its
// exclusivity.
TEST_F(TerminalChecks, AnExclusiveTerminalIsHeldByAnotherProgramAndStaysExclusive) {
    Descriptor holder(terminal_.slavePath(), O_RDWR | O_NONBLOCK);
    ASSERT_EQ(ioctl(holder.get(), TIOCEXCL), 0);

    // As root the open itself succeeds; as another user it fails with EBUSY: held either way.
    EXPECT_EQ(describe(outcomeOfPinned(terminal_.slavePath())), "HeldByAnotherProgram");
    EXPECT_TRUE(isExclusive(terminal_.slavePath()));
    EXPECT_THAT(receivedAt(terminal_.master(), 0), IsEmpty());
}

// The fault seen: a COMn link left by a keyer-sim that was killed, whose pseudo-terminal number
// another program's terminal has since. The owner record beside the link tells.
struct OwnerCase {
    const char* label;
    bool ownerEnded;
    bool recordOfTheLinksDevice;
    bool passedOver;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.label; }

class LinkOwnerRecord : public TerminalChecks, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(LinkOwnerRecord, PassesOverTheLinkOnlyWhileItsKeyerSimHasEnded) {
    const OwnerCase& c = GetParam();
    const PseudoTerminal next;
    linkPort(1, terminal_.slavePath());
    linkPort(2, next.slavePath());
    const ProcessTable processes = systemProcessTable();
    OwnerRecord record{processes.self, terminal_.slavePath()};
    if (c.ownerEnded) record.owner.pid = testing::pidOfAnEndedProcess();
    if (!c.recordOfTheLinksDevice) record.device = "/dev/pts/99999";
    ASSERT_TRUE(writeOwnerRecord(links_ / "COM1.owner", record));

    const auto serial = seam();
    KeyerLink link(*serial);
    const ConnectResult result = link.connectKeyer();
    link.closePort();

    EXPECT_EQ(result.portName, c.passedOver ? u"COM2" : u"COM1");
    EXPECT_EQ(describe(outcomeOfPinned((links_ / "COM1").string())),
              c.passedOver ? "LeftByEndedOwner" : "Opened");
}

INSTANTIATE_TEST_SUITE_P(Records, LinkOwnerRecord,
                         ::testing::Values(OwnerCase{"of_a_keyer_sim_that_ended", true, true, true},
                                           OwnerCase{"of_a_keyer_sim_that_runs", false, true,
                                                     false},
                                           OwnerCase{"of_another_device", true, false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A process that runs as `user` until it is destroyed; root only.
class ProcessOfUser {
public:
    explicit ProcessOfUser(uid_t user) {
        if (pipe(hold_) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            ::close(hold_[1]);
            if (setgid(user) != 0 || setuid(user) != 0) _exit(1);
            char none = 0;
            static_cast<void>(::read(hold_[0], &none, 1));  // until the test lets go
            _exit(0);
        }
        ::close(hold_[0]);
    }
    ~ProcessOfUser() {
        ::close(hold_[1]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    ProcessOfUser(const ProcessOfUser&) = delete;
    ProcessOfUser& operator=(const ProcessOfUser&) = delete;

    pid_t pid() const { return pid_; }

private:
    int hold_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// A lock of another user's running process, which a test run as root never meets, since root
// may signal every process. Here neither the holder nor the program is root,
// so kill(pid, 0) fails with EPERM, and the lock still counts.
TEST_F(TerminalChecks, ALockOfAnotherUsersRunningProcessHoldsTheTerminal) {
    if (!isRoot()) GTEST_SKIP() << "needs root to run as two other users";
    const ProcessOfUser holder(SomeUser);
    ASSERT_EQ(chmod(terminal_.slavePath().c_str(), 0666), 0);
    ASSERT_EQ(chmod(folders_.path().c_str(), 0755), 0);
    const std::string number = terminal_.slavePath().substr(std::string("/dev/pts/").size());
    std::ofstream(locks_ / ("LCK..pts_" + number)) << "     " << holder.pid() << "\n";

    const std::optional<std::string> result = inChildProcess([this, &holder] {
        if (setgid(AnotherUser) != 0 || setuid(AnotherUser) != 0) return std::string("no user");
        if (kill(holder.pid(), 0) == 0 || errno != EPERM) return std::string("signal allowed");
        return describe(outcomeOfPinned(terminal_.slavePath()));
    });

    EXPECT_EQ(result, "Locked process " + std::to_string(holder.pid()));
    EXPECT_THAT(receivedAt(terminal_.master(), 0), IsEmpty());
}

// Permission denied, as an ordinary user sees it: with the group that may open the device,
// where joining it would help (a USB adapter's dialout), without one where it would not.
TEST_F(TerminalChecks, AnOrdinaryUserIsToldThePermissionAndTheGroupThatWouldHelp) {
    if (!isRoot()) GTEST_SKIP() << "needs root to give the terminal away and be another user";
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "no group dialout";
    ASSERT_EQ(chown(terminal_.slavePath().c_str(), 0, dialout->gr_gid), 0);
    const auto openAsUser = [this](mode_t mode) {
        EXPECT_EQ(chmod(terminal_.slavePath().c_str(), mode), 0);
        return inChildProcess([this] {
            if (setgroups(0, nullptr) != 0 || setgid(SomeUser) != 0 || setuid(SomeUser) != 0) {
                return std::string("no user");
            }
            return describe(outcomeOfPinned(terminal_.slavePath()));
        });
    };

    EXPECT_EQ(openAsUser(0660), "PermissionDenied group dialout");
    EXPECT_EQ(openAsUser(0600), "PermissionDenied");
    EXPECT_THAT(receivedAt(terminal_.master(), 0), IsEmpty());
}

TEST_F(TerminalChecks, MissingAndAbsentPortsAreToldApart) {
    EXPECT_EQ(describe(outcomeOfPinned((folders_.path() / "gone").string())), "Missing");
    linkPort(4, folders_.path() / "gone");
    const auto serial = seam();
    KeyerLink link(*serial);
    link.connectPinned({u"COM4", devicePathFor(u"COM4")});
    EXPECT_EQ(describe(serial->lastOpenOutcome()), "Missing");
    EXPECT_EQ(serial->lastOpenOutcome().device, (links_ / "COM4").string());
    EXPECT_EQ(serial->lastOpenOutcome().leadsTo, "");
    link.connectPinned({u"COM7", devicePathFor(u"COM7")});
    EXPECT_EQ(describe(serial->lastOpenOutcome()), "NoDevice");
    EXPECT_EQ(serial->lastOpenOutcome().device, (links_ / "COM7").string()) << "where a link goes";
}

// The fault seen: in a PID namespace of its own (a sandbox that shares /dev/pts) no other
// process is in sight, so a shell's terminal looks unused. Only a terminal that the operator named
// is taken then, and the seam says that it could not check it.
TEST_F(TerminalChecks, WithoutSightOfOtherProcessesOnlyANamedPseudoTerminalIsTaken) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a PID namespace of its own";
    const PseudoTerminal shells;
    const testing::ControllingProcess shell(shells.slavePath());
    ASSERT_TRUE(shell.controls());
    fs::create_symlink(terminal_.slavePath(), devices_ / "ttyUSB0");  // COM1
    linkPort(2, shells.slavePath());

    // What the child cannot make says "skipped: why" instead of the seam's verdicts.
    const std::optional<std::string> result = inChildProcess([this, &shells] {
        if (std::string why = testing::makePrivateMountNamespace(); !why.empty()) {
            return "skipped: " + why;
        }
        if (unshare(CLONE_NEWPID) != 0) {
            return "skipped: no PID namespace here (unshare: " + std::string(std::strerror(errno)) +
                   ")";
        }
        const std::optional<std::string> inside = inChildProcess([this, &shells] {
            if (mount("proc", "/proc", "proc", 0, nullptr) != 0) {
                return std::string("no /proc of its own");
            }
            const auto serial = seam();
            KeyerLink link(*serial);
            std::string text = encodeUtf8(link.connectKeyer().portName);
            link.closePort();
            text += " " + describe(outcomeOfPinned((devices_ / "ttyUSB0").string()));
            text += " " + describe(outcomeOfPinned(shells.slavePath()));
            // Among the serial devices, as the probe finds them:
            link.openPort(u"COM1", KeyerSerialSettings);
            return text + " " + describe(serial->lastOpenOutcome());
        });
        return inside.value_or("the namespace's child failed");
    });

    if (result && result->starts_with("skipped: ")) GTEST_SKIP() << result->substr(9);
    EXPECT_EQ(result, "COM2 OpenedUnchecked OpenedUnchecked UncheckedPseudoTerminal");
    // In sight of every process, the shell's terminal is refused as before.
    EXPECT_EQ(describe(outcomeOfPinned(shells.slavePath())),
              "ControllingTerminal process " + std::to_string(shell.pid()));
}

// A process in a mount namespace of its own with a devpts of its own, as a container has, whose
// controlling terminal there has the number of `terminal` here: the same device number, another
// terminal. Until the test lets go.
class OtherDevptsProcess {
public:
    explicit OtherDevptsProcess(const std::string& terminal) {
        struct stat status {};
        int ready[2];
        if (stat(terminal.c_str(), &status) != 0 || pipe(ready) != 0 || pipe(hold_) != 0) {
            throw std::runtime_error("no terminal or no pipe");
        }
        pid_ = fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold_[1]);
            const std::string why = takeSameNumberElsewhere(minor(status.st_rdev));
            const std::string said = why.empty() ? Taken : why;
            static_cast<void>(::write(ready[1], said.data(), said.size()));
            ::close(ready[1]);
            char none = 0;
            static_cast<void>(::read(hold_[0], &none, 1));
            _exit(0);
        }
        ::close(ready[1]);
        ::close(hold_[0]);
        char said[256];
        const ssize_t got = ::read(ready[0], said, sizeof said);
        ::close(ready[0]);
        why_ = got > 0 ? std::string(said, static_cast<std::size_t>(got))
                       : "the child said nothing";
        if (why_ == Taken) why_.clear();
    }
    ~OtherDevptsProcess() {
        ::close(hold_[1]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    OtherDevptsProcess(const OtherDevptsProcess&) = delete;
    OtherDevptsProcess& operator=(const OtherDevptsProcess&) = delete;

    // "" once the child has the terminal, else why it could not.
    const std::string& why() const { return why_; }
    pid_t pid() const { return pid_; }

private:
    static constexpr const char* Taken = "taken";

    // In the child: a devpts of its own on /dev/pts, terminals made there until one has the
    // number, and that one as the controlling terminal of a new session.
    static std::string takeSameNumberElsewhere(unsigned number) {
        if (std::string why = testing::makePrivateMountNamespace(); !why.empty()) return why;
        if (mount("pelorin-devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0) {
            return "no devpts of its own (" + std::string(std::strerror(errno)) + ")";
        }
        for (unsigned made = 0; made <= number; ++made) {
            const int master = ::open("/dev/pts/ptmx", O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no ptmx";
        }
        const std::string slave = "/dev/pts/" + std::to_string(number);
        const int own = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        if (own < 0 || setsid() < 0 || ioctl(own, TIOCSCTTY, 0) != 0) return "no terminal";
        return {};
    }

    int hold_[2] = {-1, -1};
    pid_t pid_ = -1;
    std::string why_;
};

// The fault seen: in a mount namespace with a devpts of its own (/dev/ptmx a link into it, as
// containers make it) every terminal whose number a process outside had as its own was refused
// as that process's, and the probe found no keyer. Another devpts's terminal of the same number
// is no claim; a process that shares the terminal's devpts still is.
TEST_F(TerminalChecks, AnotherDevptsTerminalOfTheSameNumberIsNoClaim) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a devpts of its own";
    struct stat status {};
    ASSERT_EQ(stat(terminal_.slavePath().c_str(), &status), 0);
    if (major(status.st_rdev) != 136) GTEST_SKIP() << "the test's terminal is above pts/255";
    const OtherDevptsProcess elsewhere(terminal_.slavePath());
    if (!elsewhere.why().empty()) GTEST_SKIP() << elsewhere.why();
    const std::string stat = fileText("/proc/" + std::to_string(elsewhere.pid()) + "/stat");
    ASSERT_EQ(controllingTerminalOfStat(stat),
              (DeviceNumber{major(status.st_rdev), minor(status.st_rdev)}))
        << "the fixture: the same device number there";
    linkPort(3, terminal_.slavePath());

    EXPECT_EQ(describe(outcomeOfPinned(terminal_.slavePath())), "Opened");
    const auto serial = seam();
    KeyerLink link(*serial);
    EXPECT_EQ(link.connectKeyer().portName, u"COM3");
    link.closePort();

    const testing::ControllingProcess shell(terminal_.slavePath());
    ASSERT_TRUE(shell.controls());
    EXPECT_EQ(describe(outcomeOfPinned(terminal_.slavePath())),
              "ControllingTerminal process " + std::to_string(shell.pid()));
}

}  // namespace
}  // namespace pelorin
