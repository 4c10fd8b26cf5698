// Reading other programs' claims on a terminal: the lines of /proc/<pid>/stat and the UUCP
// lock files' names and contents (ports/terminal_claims.cpp).

#include "ports/terminal_claims.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pelorin {

// Found by argument-dependent lookup, so beside DeviceNumber.
void PrintTo(const DeviceNumber& d, std::ostream* out) { *out << d.major << ":" << d.minor; }

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives the pid as its four raw bytes in the machine's own byte order, the binary form of a lock
// file. On a little-endian machine 4711 (0x1267) becomes 67 12 00 00; the string carries its
// length, so the zero bytes stay part of it.
std::string binaryPid(std::int32_t pid) {
    std::string bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}

// One stat line and the terminal it must give; nullopt stands for a process without a terminal as
// well as for a line that cannot be read.
struct StatCase {
    const char* label;
    std::string stat;
    std::optional<DeviceNumber> terminal;
};

void PrintTo(const StatCase& c, std::ostream* out) { *out << c.label; }

class ControllingTerminalOfStat : public ::testing::TestWithParam<StatCase> {};

// The fields count on from the last closing parenthesis: the state is field 3, so field 7 is the
// fifth word after the name. In the row of process 99 that is 1025 = 4 << 8 | 1; counting from the
// first parenthesis would land on "(b))".
TEST_P(ControllingTerminalOfStat, ReadsField7) {
    EXPECT_EQ(controllingTerminalOfStat(GetParam().stat), GetParam().terminal);
}

// The no_name row carries 34816, a valid 136:0, so its nullopt has to come from the missing
// parentheses.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControllingTerminalOfStat,
    ::testing::Values(
        // 34817 = 136 << 8 | 1: /dev/pts/1.
        StatCase{"shell", "4711 (bash) S 4710 4711 4711 34817 4711 4194560 9 0 0 0\n",
                 DeviceNumber{136, 1}},
        // A name may hold what separates the fields, and the closing parenthesis itself.
        StatCase{"name_with_spaces_and_parentheses", "99 (a) S 1 2 3 (b)) R 1 99 99 1025 -1 0\n",
                 DeviceNumber{4, 1}},
        // Minor 300 of major 4: its bits above 8 lie above the major's.
        StatCase{"minor_above_255", "7 (getty) S 1 7 7 1049644 7 0\n", DeviceNumber{4, 300}},
        StatCase{"no_terminal", "1 (systemd) S 0 1 1 0 -1 4194560 0\n", std::nullopt},
        StatCase{"cut_before_the_field", "1 (init) S 0 1 1", std::nullopt},
        StatCase{"not_a_number", "1 (init) S 0 1 1 x -1\n", std::nullopt},
        StatCase{"no_name", "1 init S 0 1 1 34816 -1\n", std::nullopt},
        StatCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(KernelThreadStat, IsTheFlagPfKthreadOfField9) {
    // kthreadd: flags 2129984 = 0x208040, with PF_KTHREAD (0x200000).
    EXPECT_TRUE(isKernelThreadStat("2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0\n"));
    // 69238880 is 0x4208060 and holds 0x200000 among other bits. The name has parentheses of its
    // own, so here too the fields count from the last one.
    EXPECT_TRUE(isKernelThreadStat("17 (kworker/0:1 (x)) I 2 0 0 0 -1 69238880 0 0\n"));
    // 4194560 is 0x400100: larger than 0x200000 but without that bit, so a comparison by size
    // would fail here.
    EXPECT_FALSE(isKernelThreadStat("4711 (bash) S 4710 4711 4711 34817 4711 4194560 9 0\n"));
    // The line ends at field 8. Its -1 has all bits set, so reading one field too early would give
    // true.
    EXPECT_FALSE(isKernelThreadStat("2 (kthreadd) S 0 0 0 0 -1"));
    EXPECT_FALSE(isKernelThreadStat(""));
}

struct KindCase {
    const char* label;
    DeviceNumber device;
    TerminalKind kind;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.label; }

class TerminalKindOf : public ::testing::TestWithParam<KindCase> {};

TEST_P(TerminalKindOf, FollowsLinuxsPlanOfDeviceNumbers) {
    EXPECT_EQ(static_cast<int>(terminalKindOf(GetParam().device)),
              static_cast<int>(GetParam().kind));
}

// Major 4 is split by minor: up to 63 a console, from 64 a serial line. The pts devices take
// majors 136 to 143 with 256 minors each, so pts 2047 is 7 * 256 + 255, that is 143:255.
INSTANTIATE_TEST_SUITE_P(
    Devices, TerminalKindOf,
    ::testing::Values(KindCase{"dev_tty", {5, 0}, TerminalKind::ControllingTerminal},
                      KindCase{"dev_console", {5, 1}, TerminalKind::Console},
                      KindCase{"dev_ptmx", {5, 2}, TerminalKind::PseudoTerminalMaster},
                      KindCase{"ttyprintk", {5, 3}, TerminalKind::OtherAuxiliary},
                      KindCase{"tty0", {4, 0}, TerminalKind::Console},
                      KindCase{"tty63", {4, 63}, TerminalKind::Console},
                      KindCase{"ttyS0", {4, 64}, TerminalKind::Line},
                      KindCase{"ttyUSB0", {188, 0}, TerminalKind::Line},
                      KindCase{"ttyACM0", {166, 0}, TerminalKind::Line},
                      KindCase{"ttyAMA0", {204, 64}, TerminalKind::Line},
                      KindCase{"pts_0", {136, 0}, TerminalKind::PseudoTerminal},
                      KindCase{"pts_2047", {143, 255}, TerminalKind::PseudoTerminal},
                      KindCase{"pty_master", {128, 3}, TerminalKind::PseudoTerminalMaster},
                      KindCase{"bsd_pty_slave", {3, 0}, TerminalKind::PseudoTerminal},
                      KindCase{"bsd_pty_master", {2, 0}, TerminalKind::PseudoTerminalMaster}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DeviceNumberOfEncoded, ReadsTheKernelsSplitMinor) {
    EXPECT_EQ(deviceNumberOfEncoded(0x8801), (DeviceNumber{136, 1}));  // TIOCGDEV of /dev/pts/1
    // 1049644 is 0x10042C: bits 8 to 19 give major 4; the low byte 0x2C and the bits from 20 up,
    // moved down by 12, give minor 0x100 | 0x2C = 300.
    EXPECT_EQ(deviceNumberOfEncoded(1049644), (DeviceNumber{4, 300}));
}

TEST(UucpLockNames, AreTheLastPartAndThePathBeneathDevInEachProgramsSpelling) {
    // Directly beneath /dev the last part and the whole path are the same, so the name comes once
    // and not four times.
    EXPECT_THAT(uucpLockNames("/dev/ttyUSB0"), ElementsAre("LCK..ttyUSB0"));
    EXPECT_THAT(uucpLockNames("/dev/pts/3"),
                ElementsAre("LCK..3", "LCK..pts_3", "LCK..pts.3", "LCK..pts:3"));
    EXPECT_THAT(uucpLockNames("/dev/serial/by-id/usb-x"),
                ElementsAre("LCK..usb-x", "LCK..serial_by-id_usb-x", "LCK..serial.by-id.usb-x",
                            "LCK..serial:by-id:usb-x"));
    // This path is not beneath /dev/, so the last part alone makes a name.
    EXPECT_THAT(uucpLockNames("/tmp/devices/ttyS0"), ElementsAre("LCK..ttyS0"));
    EXPECT_THAT(uucpLockNames("/dev/"), IsEmpty());
    EXPECT_THAT(uucpLockNames(""), IsEmpty());
}

struct LockFileCase {
    const char* label;
    std::string contents;
    std::optional<std::int32_t> pid;
};

void PrintTo(const LockFileCase& c, std::ostream* out) { *out << c.label; }

class PidOfLockFile : public ::testing::TestWithParam<LockFileCase> {};

TEST_P(PidOfLockFile, ReadsTheFormsThatProgramsWrite) {
    EXPECT_EQ(pidOfLockFile(GetParam().contents), GetParam().pid);
}

// The row binary_with_a_digit_first separates the two readings: on a little-endian machine its
// bytes are 31 00 00 00, which begin like the text "1" but mean 49. 9999999999 keeps to ten digits
// and fails for being above 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Contents, PidOfLockFile,
    ::testing::Values(
        LockFileCase{"hdb", "      4711\n", 4711},
        LockFileCase{"hdb_without_line_end", "      4711", 4711},
        LockFileCase{"short_decimal", "4711\n", 4711},
        // Four ASCII digits are also four bytes: the text wins over the binary reading.
        LockFileCase{"four_digits", "4711", 4711},
        LockFileCase{"followed_by_words", "      4711 minicom op\n", 4711},
        LockFileCase{"binary", binaryPid(4711), 4711},
        LockFileCase{"binary_with_a_digit_first", binaryPid('1'), '1'},
        // Pids below 1 name a process group or every process to kill(), no single process.
        LockFileCase{"zero", "         0\n", std::nullopt},
        LockFileCase{"negative", "        -1\n", std::nullopt},
        LockFileCase{"binary_zero", binaryPid(0), std::nullopt},
        LockFileCase{"binary_negative", binaryPid(-1), std::nullopt},
        LockFileCase{"more_than_ten_digits", "12345678901\n", std::nullopt},
        LockFileCase{"beyond_32_bits", "9999999999\n", std::nullopt},
        LockFileCase{"empty", "", std::nullopt}, LockFileCase{"line_end_only", "\n", std::nullopt},
        LockFileCase{"words", "locked\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pelorin
