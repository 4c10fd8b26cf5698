// The POSIX serial seam (serial_port_posix.cpp) and the keyer link over it, against
// pseudo-terminals that the tests own, in temporary port and device folders.

#include "keyer/serial_port_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "keyer/keyer_link.h"
#include "keyer/keyer_text.h"
#include "tests/posix/private_mounts.h"
#include "tests/posix/terminal_helpers.h"
#include "tests/tools/keyer_sim/temporary_directory.h"
#include "text/code_page.h"
#include "tools/keyer-sim/pseudo_terminal.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using keyersim::PseudoTerminal;
using keyersim::testing::TemporaryDirectory;
using testing::Bytes;
using testing::ControllingProcess;
using testing::Descriptor;
using testing::descriptorsOpenOn;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::isExclusive;
using testing::lineOf;
using testing::lineSettingsOf;
using testing::makeCooked;
using testing::pidOfAnEndedProcess;
using testing::receivedAt;

const Bytes Startup = {0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, 0x0C};

// A text as the pump writes it: its bytes as the keyer takes them, in one write.
std::int32_t writeText(KeyerLink& link, std::u16string_view text) {
    const std::unique_ptr<CodePage> codePage = makeSystemCodePage();
    return link.writeBytes(encodeForKeyer(*codePage, text)).count;
}

class PosixSerialPort : public ::testing::Test {
protected:
    // Gives port number n a link to the target, as the operator would.
    void linkPort(int n, const fs::path& target) {
        fs::create_symlink(target, links_ / ("COM" + std::to_string(n)));
    }
    // Puts an entry into the device folder.
    void addDevice(const std::string& name, const fs::path& target) {
        fs::create_symlink(target, devices_ / name);
    }
    fs::path regularFile(const std::string& name) {
        const fs::path path = folders_.path() / name;
        std::ofstream(path) << "not a terminal";
        return path;
    }

    // The serial port lists the folders when it is made: after the links and devices.
    KeyerLink& link() {
        if (!serial_) {
            serial_ = makePosixSerialPort({links_.string(), devices_.string()});
            link_.emplace(*serial_);
        }
        return *link_;
    }

    Bytes received(std::size_t count) { return receivedAt(terminal_.master(), count); }

    TemporaryDirectory folders_;
    fs::path links_ = folders_.path() / "ports";
    fs::path devices_ = folders_.path() / "dev";
    PseudoTerminal terminal_;
    std::unique_ptr<SerialPort> serial_;
    std::optional<KeyerLink> link_;

    void SetUp() override {
        fs::create_directory(links_);
        fs::create_directory(devices_);
    }
};

TEST_F(PosixSerialPort, TheOpenSetsTheKeyersLineAndKeepsTheDriversOtherFlags) {
    // Start from a cooked line at another speed, so that every change shows.
    {
        Descriptor own(terminal_.slavePath(), O_RDWR | O_NONBLOCK);
        termios cooked{};
        ASSERT_EQ(tcgetattr(own.get(), &cooked), 0);
        cooked.c_iflag |= ICRNL | IXON | IXOFF;
        cooked.c_oflag |= OPOST | ONLCR;
        cooked.c_lflag |= ICANON | ECHO | ISIG;
        cooked.c_cflag &= ~tcflag_t{CSTOPB | CLOCAL};
        cooked.c_cflag |= CRTSCTS | HUPCL;
        cfsetispeed(&cooked, B9600);
        cfsetospeed(&cooked, B9600);
        ASSERT_EQ(tcsetattr(own.get(), TCSANOW, &cooked), 0);
    }
    linkPort(7, terminal_.slavePath());

    ASSERT_GT(link().openPort(u"COM7", KeyerSerialSettings), 0);

    const termios line = lineOf(terminal_.slavePath());
    EXPECT_EQ(cfgetispeed(&line), speed_t{B1200});
    EXPECT_EQ(cfgetospeed(&line), speed_t{B1200});
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_EQ(line.c_cflag & PARENB, 0u);
    EXPECT_NE(line.c_cflag & CSTOPB, 0u) << "2 stop bits";
    EXPECT_EQ(line.c_cflag & CRTSCTS, 0u) << "no hardware flow control";
    EXPECT_NE(line.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u) << "raw output";
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw input";
    EXPECT_EQ(line.c_iflag & (ICRNL | IXON), 0u) << "raw input";
    // What raw mode does not name keeps the driver's value.
    EXPECT_NE(line.c_iflag & IXOFF, 0u);
    EXPECT_NE(line.c_cflag & HUPCL, 0u);
    EXPECT_NE(line.c_cflag & CREAD, 0u);
}

TEST_F(PosixSerialPort, BytesLeaveAsTheyAreAndTextsInWindows1252) {
    {
        Descriptor own(terminal_.slavePath(), O_RDWR | O_NONBLOCK);
        termios cooked{};
        ASSERT_EQ(tcgetattr(own.get(), &cooked), 0);
        cooked.c_oflag |= OPOST | ONLCR | OCRNL;
        ASSERT_EQ(tcsetattr(own.get(), TCSANOW, &cooked), 0);
    }
    linkPort(3, terminal_.slavePath());
    ASSERT_GT(link().openPort(u"COM3", KeyerSerialSettings), 0);

    // 0A and 0D, which output processing would change.
    EXPECT_EQ(link().writeBytes(Bytes{0x0A, 0x0D}), (Transfer{2, false}));
    // A best-fit letter, capitals, and the control bytes as every text has them: tab as a space.
    EXPECT_EQ(writeText(link(), u"q\u00E4\u20AC\u4E2D\u0142\t\x01"), 6);

    EXPECT_THAT(received(8), ElementsAre(0x0A, 0x0D, 'Q', 0xC4, 0x80, '?', 'L', ' '));
}

TEST_F(PosixSerialPort, ReadsReturnAtOnceWithWhatTheKeyerSentOnADescriptorToWatch) {
    linkPort(3, terminal_.slavePath());
    ASSERT_GT(link().openPort(u"COM3", KeyerSerialSettings), 0);
    std::array<std::uint8_t, 16> buffer{};

    // Nothing has come: the read does not wait for it.
    EXPECT_EQ(link().readBytes(buffer), Transfer{});

    const std::optional<int> descriptor = link().readableDescriptor();
    ASSERT_TRUE(descriptor);
    const std::uint8_t answer[] = {0x17, 0xC4, 0x85};
    ASSERT_EQ(write(terminal_.master(), answer, sizeof answer), 3);
    pollfd readable{*descriptor, POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 10'000), 1) << "the descriptor shows that bytes have come";

    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        const Transfer read = link().readBytes(buffer);
        EXPECT_FALSE(read.lineGone);
        got.insert(got.end(), buffer.begin(), buffer.begin() + read.count);
    }
    EXPECT_THAT(got, ElementsAre(0x17, 0xC4, 0x85)) << "as they came: the line is raw";
    EXPECT_EQ(link().readBytes(buffer), Transfer{});
}

// What a previous program left unread, or a network bridge's greeting, waits in the terminal
// before the open: it is no answer of the keyer's, and the open drops it.
TEST_F(PosixSerialPort, WhatWaitedInTheTerminalBeforeTheOpenIsNeverRead) {
    linkPort(3, terminal_.slavePath());
    const std::uint8_t stale[] = {0xFF, 0xFB, 0x03, 0x17};
    ASSERT_EQ(write(terminal_.master(), stale, sizeof stale), 4);
    // The kernel hands the bytes on to the terminal's input a moment after the write.
    {
        Descriptor peek(terminal_.slavePath(), O_RDWR | O_NONBLOCK);
        pollfd readable{peek.get(), POLLIN, 0};
        ASSERT_EQ(poll(&readable, 1, 10'000), 1) << "the bytes wait in the terminal";
    }

    ASSERT_GT(link().openPort(u"COM3", KeyerSerialSettings), 0);

    std::array<std::uint8_t, 16> buffer{};
    EXPECT_EQ(link().readBytes(buffer), Transfer{});
    const std::uint8_t answer = 0x17;
    ASSERT_EQ(write(terminal_.master(), &answer, 1), 1);
    Transfer read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read.count == 0 && std::chrono::steady_clock::now() < deadline) {
        read = link().readBytes(buffer);
    }
    EXPECT_EQ(read, (Transfer{1, false}));
    EXPECT_EQ(buffer[0], 0x17) << "only what came once the port was open";
}

TEST_F(PosixSerialPort, AHungUpLineIsGoneForReadsAndWrites) {
    auto keyer = std::make_unique<PseudoTerminal>();
    linkPort(3, keyer->slavePath());
    ASSERT_GT(link().openPort(u"COM3", KeyerSerialSettings), 0);
    std::array<std::uint8_t, 16> buffer{};

    keyer.reset();  // the far end goes, as keyer-sim's when it ends, or a USB adapter

    EXPECT_TRUE(link().readBytes(buffer).lineGone);
    EXPECT_TRUE(link().writeBytes(Bytes{'Q'}).lineGone);
    link().closePort();
}

TEST_F(PosixSerialPort, TheOpenPortIsExclusiveUntilItIsClosed) {
    linkPort(7, terminal_.slavePath());
    ASSERT_GT(link().openPort(u"COM7", KeyerSerialSettings), 0);
    EXPECT_TRUE(isExclusive(terminal_.slavePath()));

    // A second program (here a second seam): refused, and it keeps no descriptor.
    const int before = descriptorsOpenOn(terminal_.slavePath());
    const auto second = makePosixSerialPort({links_.string(), devices_.string()});
    KeyerLink secondLink(*second);
    EXPECT_EQ(secondLink.openPort(u"COM7", KeyerSerialSettings), NoPortHandle);
    EXPECT_EQ(descriptorsOpenOn(terminal_.slavePath()), before);

    // The terminal outlives the close (its far end keeps a descriptor): it must not stay
    // exclusive, or every later open but root's would fail with EBUSY.
    link().closePort();
    EXPECT_FALSE(isExclusive(terminal_.slavePath()));
    EXPECT_GT(secondLink.openPort(u"COM7", KeyerSerialSettings), 0);
}

TEST_F(PosixSerialPort, APortThatAnotherProgramHoldsIsSkipped) {
    linkPort(1, terminal_.slavePath());
    Descriptor other(terminal_.slavePath(), O_RDWR | O_NONBLOCK);
    ASSERT_EQ(flock(other.get(), LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(link().openPort(u"COM1", KeyerSerialSettings), NoPortHandle);
    EXPECT_EQ(serial_->lastOpenOutcome().verdict, OpenVerdict::HeldByAnotherProgram);
    EXPECT_EQ(descriptorsOpenOn(terminal_.slavePath()), 2) << "the far end's and the other's";
    EXPECT_FALSE(isExclusive(terminal_.slavePath()));
}

TEST_F(PosixSerialPort, DevicesThatAreNoTerminalsAreClosedAndSkipped) {
    const fs::path file = regularFile("plain");
    linkPort(1, file);
    linkPort(2, "/dev/null");
    linkPort(3, terminal_.slavePath());
    const int nullsBefore = descriptorsOpenOn("/dev/null");

    const ConnectResult result = link().connectKeyer();

    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.portName, u"COM3");
    EXPECT_EQ(descriptorsOpenOn(file), 0);
    EXPECT_EQ(descriptorsOpenOn("/dev/null"), nullsBefore);
    for (const char16_t* port : {u"COM1", u"COM2"}) {
        link().openPort(port, KeyerSerialSettings);
        EXPECT_EQ(serial_->lastOpenOutcome().verdict, OpenVerdict::NotATerminal);
    }
}

TEST_F(PosixSerialPort, ANameWithoutADeviceDoesNotOpen) {
    linkPort(4, folders_.path() / "gone");
    EXPECT_EQ(link().openPort(u"COM4", KeyerSerialSettings), NoPortHandle);
    EXPECT_EQ(link().openPort(u"COM5", KeyerSerialSettings), NoPortHandle);
    EXPECT_EQ(link().connectKeyer().portName, u"");
}

TEST_F(PosixSerialPort, APinnedDevicePathOpensThatDeviceWithTheKeyersLine) {
    // A link to the terminal under a name of its own, as /dev/serial/by-id has them.
    addDevice("usb-Keyer_A1B2C3-if00-port0", terminal_.slavePath());
    const std::string byId = (devices_ / "usb-Keyer_A1B2C3-if00-port0").string();
    const std::u16string pinned(byId.begin(), byId.end());

    const ConnectResult result = link().connectPinned({pinned, pinned});

    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.portName, pinned);
    const termios line = lineOf(terminal_.slavePath());
    EXPECT_EQ(cfgetospeed(&line), speed_t{B1200});
    EXPECT_EQ(writeText(link(), u"Q"), 1);
    EXPECT_THAT(received(1), ElementsAre('Q'));

    const std::u16string missing = pinned + u"-gone";
    EXPECT_FALSE(link().connectPinned({missing, missing}).found);
}

TEST_F(PosixSerialPort, DevicesTakeTheNumbersThatNoLinkClaims) {
    // ttyUSB0 is COM1, COM2 is claimed by a link to nothing, ttyACM0 (the terminal) is COM3,
    // ttyS0 is COM4; ttyACM1 leads to what COM9 leads to, so it gets no number of its own.
    const PseudoTerminal other;
    addDevice("ttyS0", regularFile("uart"));
    addDevice("ttyACM0", terminal_.slavePath());
    addDevice("ttyUSB0", regularFile("usb"));
    addDevice("ttyACM1", other.slavePath());
    addDevice("console", terminal_.slavePath());
    linkPort(2, folders_.path() / "gone");
    linkPort(9, other.slavePath());

    const ConnectResult result = link().connectKeyer();
    EXPECT_EQ(result.portName, u"COM3");

    link().closePort();
    for (const char16_t* none : {u"COM1", u"COM2", u"COM4", u"COM5"}) {
        EXPECT_EQ(link().openPort(none, KeyerSerialSettings), NoPortHandle)
            << std::string(none, none + 4);
    }
    EXPECT_GT(link().openPort(u"COM9", KeyerSerialSettings), 0);
}

TEST_F(PosixSerialPort, APinnedComPortWhoseLinkIsMadeAfterTheStartOpensAtTheNextTry) {
    addDevice("ttyS0", regularFile("uart"));  // COM1 at the start, but no terminal
    const PinnedPort com1{u"COM1", u"\\\\.\\COM1"};
    ASSERT_FALSE(link().connectPinned(com1).found);

    linkPort(1, terminal_.slavePath());  // keyer-sim --com 1, say

    ASSERT_GT(link().reopen(com1), 0);
    EXPECT_EQ(writeText(link(), u"Q"), 1);
    EXPECT_THAT(received(1), ElementsAre('Q'));
}

// Fills the terminal's buffers until its far end, which reads nothing, takes no more. The
// kernel moves bytes between the terminal's buffers a moment after a write, so a terminal
// that refused a write may take more soon after: it is full once it stays unwritable.
void fillUntilFull(const std::string& terminal) {
    Descriptor own(terminal, O_RDWR | O_NONBLOCK);
    const std::vector<std::uint8_t> block(4096, 'E');
    for (;;) {
        while (write(own.get(), block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
        pollfd writable{own.get(), POLLOUT, 0};
        if (poll(&writable, 1, 300) == 0) return;
    }
}

TEST_F(PosixSerialPort, AWriteGivesUpWhenTheFarEndStopsReadingAndReturnsWhatWentOut) {
    linkPort(5, terminal_.slavePath());
    ASSERT_GT(link().openPort(u"COM5", KeyerSerialSettings), 0);
    fillUntilFull(terminal_.slavePath());

    EXPECT_EQ(link().writeBytes(Bytes{0x0A}), (Transfer{0, false})) << "the line is still there";
    EXPECT_EQ(writeText(link(), u"CQ"), 0);

    // Once the far end reads again, writes go through.
    received(0);
    EXPECT_EQ(writeText(link(), u"K"), 1);
    EXPECT_THAT(received(1), ElementsAre('K'));
}

TEST_F(PosixSerialPort, AWriteOfNBytesGivesUpAfter100NPlus10Milliseconds) {
    linkPort(5, terminal_.slavePath());
    ASSERT_GT(link().openPort(u"COM5", KeyerSerialSettings), 0);
    fillUntilFull(terminal_.slavePath());

    // The bounds are wide for a loaded machine, yet no single deadline fits both sizes.
    constexpr std::chrono::milliseconds Slack{900};
    for (const std::size_t n : {std::size_t{1}, std::size_t{10}}) {
        SCOPED_TRACE(std::to_string(n) + " byte(s)");
        const std::chrono::milliseconds timeout{100 * n + 10};
        const Bytes bytes(n, 'E');

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(link().writeBytes(bytes).count, 0);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);

        EXPECT_GE(elapsed, timeout - std::chrono::milliseconds{10});
        EXPECT_LT(elapsed, timeout + Slack);
    }
}

// The fault seen in a station: a COMn link left by a simulator that was killed, whose
// pseudo-terminal number a shell's terminal has taken since.
TEST_F(PosixSerialPort, AnotherProcesssControllingTerminalIsSkippedAndAPlainOneTaken) {
    const PseudoTerminal shells;
    const ControllingProcess shell(shells.slavePath());
    ASSERT_TRUE(shell.controls());
    makeCooked(shells.slavePath());
    const auto found = lineSettingsOf(lineOf(shells.slavePath()));
    linkPort(1, shells.slavePath());
    linkPort(2, terminal_.slavePath());

    const ConnectResult result = link().connectKeyer();
    link().writeBytes(Startup);

    EXPECT_EQ(result.portName, u"COM2");
    EXPECT_THAT(received(8), ElementsAre(0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, 0x0C));
    const auto other = makePosixSerialPort({links_.string(), devices_.string()});
    KeyerLink otherLink(*other);
    otherLink.openPort(u"COM1", KeyerSerialSettings);
    EXPECT_EQ(other->lastOpenOutcome().verdict, OpenVerdict::ControllingTerminal);
    EXPECT_EQ(other->lastOpenOutcome().process, shell.pid());
    std::uint8_t byte = 0;
    EXPECT_EQ(read(shells.master(), &byte, 1), -1) << "a byte reached the shell";
    EXPECT_EQ(lineSettingsOf(lineOf(shells.slavePath())), found);
}

TEST_F(PosixSerialPort, TheCloseLeavesTheLineAsTheOpenFoundIt) {
    makeCooked(terminal_.slavePath());
    const auto found = lineSettingsOf(lineOf(terminal_.slavePath()));
    linkPort(1, terminal_.slavePath());
    ASSERT_TRUE(link().connectKeyer().found);
    ASSERT_NE(lineSettingsOf(lineOf(terminal_.slavePath())), found) << "the open changes it";

    link().writeBytes(Startup);
    link().writeBytes(Bytes{0x00, 0x03});
    link().closePort();

    EXPECT_EQ(lineSettingsOf(lineOf(terminal_.slavePath())), found);
    EXPECT_THAT(received(10),
                ElementsAre(0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, 0x0C, 0x00, 0x03))
        << "written as the keyer's line had it";
}

// UUCP lock files in /var/lock and /run/lock, which this test replaces with empty folders of
// its own: a lock that names the port skips it while the process in it runs.
enum class LockName { Minicom, LastPart, OtherDevice };
enum class LockPid { Running, Ended };
enum class LockForm { Hdb, Binary };

struct LockCase {
    const char* label;
    const char* folder;
    LockName name;
    LockPid pid;
    LockForm form;
    bool skipped;
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.label; }

class UucpLockFile : public PosixSerialPort, public ::testing::WithParamInterface<LockCase> {
protected:
    void SetUp() override {
        PosixSerialPort::SetUp();
        if (std::string why; !testing::enterPrivateMountNamespace(why)) GTEST_SKIP() << why;
        std::vector<fs::path> emptied;
        for (const char* folder : {"/var/lock", "/run/lock"}) {
            std::error_code missing;
            const fs::path real = fs::canonical(folder, missing);
            if (missing) GTEST_SKIP() << folder << ": " << missing.message();
            if (std::find(emptied.begin(), emptied.end(), real) != emptied.end()) continue;
            testing::mountEmptyFolder(real);
            emptied.push_back(real);
        }
    }

    std::string lockName(LockName form) const {
        const std::string number = terminal_.slavePath().substr(std::strlen("/dev/pts/"));
        switch (form) {
        case LockName::Minicom: return "LCK..pts_" + number;
        case LockName::LastPart: return "LCK.." + number;
        default: return "LCK..ttyS99";
        }
    }
};

TEST_P(UucpLockFile, SkipsThePortOnlyWhileItsProcessRuns) {
    const LockCase& c = GetParam();
    ASSERT_TRUE(terminal_.slavePath().starts_with("/dev/pts/"));
    const std::int32_t pid = c.pid == LockPid::Running ? getpid() : pidOfAnEndedProcess();
    std::string contents(sizeof pid, '\0');
    if (c.form == LockForm::Binary) {
        std::memcpy(contents.data(), &pid, sizeof pid);
    } else {
        contents = std::string(10 - std::to_string(pid).size(), ' ') + std::to_string(pid) + "\n";
    }
    std::ofstream(fs::path(c.folder) / lockName(c.name), std::ios::binary) << contents;
    linkPort(1, terminal_.slavePath());

    EXPECT_EQ(link().openPort(u"COM1", KeyerSerialSettings) == NoPortHandle, c.skipped);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, UucpLockFile,
    ::testing::Values(LockCase{"hdb_of_a_running_process", "/run/lock", LockName::Minicom,
                               LockPid::Running, LockForm::Hdb, true},
                      LockCase{"binary_of_a_running_process", "/var/lock", LockName::Minicom,
                               LockPid::Running, LockForm::Binary, true},
                      LockCase{"by_the_last_part_of_the_path", "/run/lock", LockName::LastPart,
                               LockPid::Running, LockForm::Hdb, true},
                      LockCase{"hdb_of_an_ended_process", "/run/lock", LockName::Minicom,
                               LockPid::Ended, LockForm::Hdb, false},
                      LockCase{"binary_of_an_ended_process", "/var/lock", LockName::Minicom,
                               LockPid::Ended, LockForm::Binary, false},
                      LockCase{"of_another_device", "/run/lock", LockName::OtherDevice,
                               LockPid::Running, LockForm::Hdb, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PosixSystemSerialPort, FindsThePortLinkedInTheHomeFromThePasswordDatabase) {
    if (std::string why; !testing::enterPrivateMountNamespace(why)) GTEST_SKIP() << why;
    testing::maskSerialDevices();
    // A home of its own over the user's, seen by this process alone.
    TemporaryDirectory home;
    const fs::path realHome = getpwuid(getuid())->pw_dir;
    testing::bindMount(home.path(), realHome);
    const PseudoTerminal terminal;
    fs::create_directories(realHome / ".config/pelorin-touch/ports");
    fs::create_symlink(terminal.slavePath(), realHome / ".config/pelorin-touch/ports/COM7");
    setenv("HOME", "/nonexistent", 1);  // not read

    const auto serial = makeSystemSerialPort();
    KeyerLink link(*serial);
    const ConnectResult result = link.connectKeyer();

    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.portName, u"COM7");
    link.writeBytes(Startup);
    EXPECT_THAT(receivedAt(terminal.master(), 8),
                ElementsAre(0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, 0x0C));
}

}  // namespace
}  // namespace pelorin
