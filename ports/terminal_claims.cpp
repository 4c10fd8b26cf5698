/*
 * Reads the texts and numbers by which Linux shows who holds a terminal: stat lines, device
 * numbers, lock file names and contents. Callers pass in the text, and nothing here opens a file
 * or keeps state between calls. Both stat readers find their field through statField, which shares
 * leadingNumber with the lock file reader. Text that does not fit gives nothing, or false.
 */
#include "ports/terminal_claims.h"

#include <algorithm>
#include <cstring>

namespace pelorin {
namespace {

constexpr std::string_view DeviceFolder = "/dev/";
constexpr std::string_view LockPrefix = "LCK..";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The decimal number at the start of the text (at most 10 digits, so it fits in 64 bits
// with room), with how many characters it took; nothing without a digit.
struct LeadingNumber {
    std::int64_t value;
    std::size_t length;
};
std::optional<LeadingNumber> leadingNumber(std::string_view text) {
    std::size_t length = 0;
    const bool negative = text.starts_with('-');
    if (negative) ++length;
    std::int64_t value = 0;
    const std::size_t firstDigit = length;
    // Ten digits hold any unsigned 32-bit value. An eleventh digit stays unread, and both callers
    // refuse the text because the number does not end where they expect.
    while (length < text.size() && isDigit(text[length]) && length - firstDigit < 10) {
        value = value * 10 + (text[length] - '0');
        ++length;
    }
    // A lone "-" ends here too, since the sign does not count as a digit.
    if (length == firstDigit) return std::nullopt;
    return LeadingNumber{negative ? -value : value, length};
}

// The numeric field of a /proc/<pid>/stat line, counted from the first after the command name
// ("pid (comm) state ppid pgrp session tty_nr tpgid flags ...": state is 0), or nothing when the
// line has no such number. The command name ends at the last ')'.
std::optional<std::int64_t> statField(std::string_view stat, int wanted) {
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    std::string_view rest = stat.substr(close + 1);
    // In "7 (a b) S 1 7 7 34816 -1 64" the fields after the name are S as 0, 1 as 1, 7 as 2 and 3,
    // 34816 as 4, -1 as 5 and 64 as 6.
    for (int field = 0;; ++field) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(start);
        // The last field has no space after it; the minimum turns npos into the length that
        // remains.
        const std::size_t end = std::min(rest.find(' '), rest.size());
        if (field == wanted) {
            const std::optional<LeadingNumber> number = leadingNumber(rest.substr(0, end));
            if (!number || number->length != end) return std::nullopt;
            return number->value;
        }
        rest.remove_prefix(end);
    }
}

// The majors of devices.txt that a terminal may have.
constexpr std::uint32_t LegacyPseudoTerminalMasterMajor = 2;
constexpr std::uint32_t LegacyPseudoTerminalMajor = 3;
constexpr std::uint32_t TerminalMajor = 4;  // minors 0-63 the virtual consoles, then ttyS
constexpr std::uint32_t LastVirtualConsole = 63;
constexpr std::uint32_t AuxiliaryMajor = 5;  // tty, console, ptmx, ttyprintk
constexpr std::uint32_t PseudoTerminalMasterMajors[] = {128, 135};
constexpr std::uint32_t PseudoTerminalMajors[] = {136, 143};

}  // namespace

DeviceNumber deviceNumberOfEncoded(std::uint32_t encoded) {
    // 0x00108803 gives major 0x088 (136) and minor 0x03 | 0x100 (259). The second mask clears the
    // major's upper bits, which the shift by 12 leaves in the low byte.
    return {(encoded >> 8) & 0xFFFu, (encoded & 0xFFu) | ((encoded >> 12) & 0xFFF00u)};
}

std::optional<DeviceNumber> controllingTerminalOfStat(std::string_view stat) {
    constexpr int TtyField = 4;  // after the name: state 0, ppid 1, pgrp 2, session 3
    const std::optional<std::int64_t> field = statField(stat, TtyField);
    if (!field || *field == 0) return std::nullopt;
    // A field printed as a negative number converts modulo 2^32, which gives back the same 32 bits
    // for decoding.
    return deviceNumberOfEncoded(static_cast<std::uint32_t>(*field));
}

bool isKernelThreadStat(std::string_view stat) {
    constexpr int FlagsField = 6;
    constexpr std::int64_t KernelThreadFlag = 0x00200000;  // PF_KTHREAD
    const std::optional<std::int64_t> flags = statField(stat, FlagsField);
    return flags && (*flags & KernelThreadFlag) != 0;
}

TerminalKind terminalKindOf(DeviceNumber device) {
    const auto within = [&device](const std::uint32_t(&majors)[2]) {
        return device.major >= majors[0] && device.major <= majors[1];
    };
    if (device.major == AuxiliaryMajor) {
        switch (device.minor) {
        case 0: return TerminalKind::ControllingTerminal;
        case 1: return TerminalKind::Console;
        case 2: return TerminalKind::PseudoTerminalMaster;
        default: return TerminalKind::OtherAuxiliary;
        }
    }
    // Minor 64 of this major passes on and ends as a Line at the bottom.
    if (device.major == TerminalMajor && device.minor <= LastVirtualConsole) {
        return TerminalKind::Console;
    }
    if (within(PseudoTerminalMasterMajors) || device.major == LegacyPseudoTerminalMasterMajor) {
        return TerminalKind::PseudoTerminalMaster;
    }
    if (within(PseudoTerminalMajors) || device.major == LegacyPseudoTerminalMajor) {
        return TerminalKind::PseudoTerminal;
    }
    // Any major not matched above counts as a line, so a new kind of terminal needs its own test
    // before this.
    return TerminalKind::Line;
}

std::vector<std::string> uucpLockNames(std::string_view devicePath) {
    std::vector<std::string> names;
    const std::size_t slash = devicePath.rfind('/');
    const std::string_view lastPart =
        slash == std::string_view::npos ? devicePath : devicePath.substr(slash + 1);
    // A path that is empty or ends in "/" has no last part and gets no lock names.
    if (lastPart.empty()) return names;
    names.push_back(std::string(LockPrefix) + std::string(lastPart));

    if (!devicePath.starts_with(DeviceFolder)) return names;
    const std::string_view inDevices = devicePath.substr(DeviceFolder.size());
    if (inDevices.find('/') == std::string_view::npos) return names;
    // "/dev/pts/3" gives "LCK..3" from above and then "LCK..pts_3", "LCK..pts.3" and "LCK..pts:3".
    for (const char separator : {'_', '.', ':'}) {
        std::string name = std::string(LockPrefix) + std::string(inDevices);
        std::replace(name.begin() + LockPrefix.size(), name.end(), '/', separator);
        names.push_back(std::move(name));
    }
    return names;
}

std::optional<std::int32_t> pidOfLockFile(std::string_view contents) {
    std::int64_t pid = 0;
    // For contents that are all blanks the search gives npos, which substr would throw on; the
    // minimum makes it an empty text instead.
    const std::size_t start = std::min(contents.find_first_not_of(" \t"), contents.size());
    const std::optional<LeadingNumber> number = leadingNumber(contents.substr(start));
    const std::size_t end = number ? start + number->length : 0;
    // The text form is tried first, so the four bytes "1234" are pid 1234 and not a binary int. A
    // number that runs into other characters, such as "12ab", is no text form.
    if (number && (end == contents.size() || isSpace(contents[end]))) {
        pid = number->value;
    } else if (contents.size() == sizeof(std::int32_t)) {
        std::int32_t binary = 0;
        // Copying the bytes avoids an unaligned read; they are taken in this machine's byte order.
        std::memcpy(&binary, contents.data(), sizeof binary);
        pid = binary;
    }
    // Refuses the initial 0 left when neither form matched, negative numbers, and ten-digit ones
    // such as 9999999999, so the cast below cannot change the value.
    if (pid < 1 || pid > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(pid);
}

}  // namespace pelorin
