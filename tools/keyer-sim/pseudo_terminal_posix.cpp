/*
 * Opens a pseudo-terminal pair and answers questions about it: its line settings, its unread bytes
 * and who else has it open. The constructor sets up both ends or throws with neither left open.
 * Reading and writing go through the master, while settings, exclusive use and dropped bytes are
 * handled on the slave descriptor that stays open here. Line settings are translated between
 * termios flags and plain numbers by small helpers that fall back on a fixed value for what they
 * do not know.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "tools/keyer-sim/pseudo_terminal.h"

namespace pelorin::keyersim {
namespace {

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

struct Speed {
    speed_t code;
    int baud;
};

constexpr std::array<Speed, 18> Speeds = {{
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
}};

int baudOf(speed_t code) {
    for (const Speed& speed : Speeds) {
        if (speed.code == code) return speed.baud;
    }
    return KeyerLineSettings.baud;
}

// A speed that is not in the table is set as 1200 baud; no error is raised.
speed_t codeOf(int baud) {
    for (const Speed& speed : Speeds) {
        if (speed.baud == baud) return speed.code;
    }
    return B1200;
}

int dataBitsOf(tcflag_t flags) {
    switch (flags & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

tcflag_t sizeFlagOf(int dataBits) {
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    // The destructor does not run for an object whose constructor throws, so the handler closes
    // what was opened.
    try {
        if (grantpt(master_) != 0) fail("grantpt");
        if (unlockpt(master_) != 0) fail("unlockpt");
        char name[256];
        // ptsname_r returns its error number, which is copied to errno because fail() reads it
        // there.
        if (const int error = ptsname_r(master_, name, sizeof name); error != 0) {
            errno = error;
            fail("ptsname_r");
        }
        slavePath_ = name;
        // The slave can be opened only after unlockpt. O_NOCTTY keeps it from becoming the
        // controlling terminal of the simulator.
        slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) fail("open the slave");
        termios settings{};
        if (tcgetattr(slave_, &settings) != 0) fail("tcgetattr");
        // Raw mode turns off echo, line editing and character translation; with echo on, bytes
        // sent to the program would come back as if it had written them.
        cfmakeraw(&settings);
        if (tcsetattr(slave_, TCSANOW, &settings) != 0) fail("tcsetattr");
        const int flags = fcntl(master_, F_GETFL);
        if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl O_NONBLOCK");
    } catch (...) {
        if (slave_ >= 0) close(slave_);
        close(master_);
        throw;
    }
}

LineSettings PseudoTerminal::lineSettings() const {
    termios line{};
    if (tcgetattr(slave_, &line) != 0) return KeyerLineSettings;
    LineSettings settings;
    settings.baud = baudOf(cfgetospeed(&line));
    settings.dataBits = dataBitsOf(line.c_cflag);
    // PARODD has a meaning only while PARENB is set, so PARENB is tested first.
    settings.parity = (line.c_cflag & PARENB) == 0 ? 'N' : (line.c_cflag & PARODD) ? 'O' : 'E';
    settings.stopBits = (line.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return settings;
}

void PseudoTerminal::setLineSettings(const LineSettings& settings) {
    termios line{};
    if (tcgetattr(slave_, &line) != 0) fail("tcgetattr");
    cfsetispeed(&line, codeOf(settings.baud));
    cfsetospeed(&line, codeOf(settings.baud));
    // The character size is a field of several bits, so the old value must be cleared first:
    // adding CS7 to a CS8 already there would leave CS8.
    line.c_cflag &= ~tcflag_t{CSIZE | PARENB | PARODD | CSTOPB};
    line.c_cflag |= sizeFlagOf(settings.dataBits);
    if (settings.parity != 'N') line.c_cflag |= PARENB;
    if (settings.parity == 'O') line.c_cflag |= PARODD;
    if (settings.stopBits == 2) line.c_cflag |= CSTOPB;
    if (tcsetattr(slave_, TCSANOW, &line) != 0) fail("tcsetattr");
}

std::size_t PseudoTerminal::waiting() const {
    int count = 0;
    if (ioctl(master_, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
}

namespace {

// Calls `each` with the entries of a folder whose names are numbers (processes in /proc,
// descriptors in /proc/PID/fd) until it returns true; says whether one did.
template <typename Each>
bool anyNumberedEntry(const std::string& folder, Each each) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return false;  // gone, or not ours to look at
    bool found = false;
    while (const dirent* entry = readdir(directory)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        // Skips names that do not start with a number or have something after it, such as "self"
        // or "..".
        if (end == entry->d_name || *end != '\0') continue;
        if ((found = each(number))) break;
    }
    closedir(directory);
    return found;
}

}  // namespace

// Compares device and inode numbers, since stat() on an entry of /proc/PID/fd follows it to the
// open file. A process that ends during the search, or may not be looked into, counts as not
// holding the slave.
bool PseudoTerminal::heldByAnotherProcess() const {
    struct stat slave {};
    if (fstat(slave_, &slave) != 0) return false;
    const long self = static_cast<long>(getpid());
    return anyNumberedEntry("/proc", [&](long pid) {
        // This process holds slave_ itself and would otherwise always be found.
        if (pid == self) return false;
        const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
        return anyNumberedEntry(descriptors, [&](long descriptor) {
            struct stat file {};
            return stat((descriptors + "/" + std::to_string(descriptor)).c_str(), &file) == 0 &&
                   file.st_dev == slave.st_dev && file.st_ino == slave.st_ino;
        });
    });
}

// Returns true only if the flag was set and has been taken off; a failed ioctl reads as no
// exclusive use.
bool PseudoTerminal::clearExclusiveUse() {
    int exclusive = 0;
    if (ioctl(slave_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return false;
    return ioctl(slave_, TIOCNXCL) == 0;
}

// What the master wrote waits in the slave's input queue. It is counted before the flush, which
// does not say how much it threw away.
std::size_t PseudoTerminal::dropUnread() {
    int count = 0;
    if (ioctl(slave_, FIONREAD, &count) != 0 || count <= 0) return 0;
    tcflush(slave_, TCIFLUSH);
    return static_cast<std::size_t>(count);
}

PseudoTerminal::~PseudoTerminal() {
    close(slave_);
    close(master_);
}

}  // namespace pelorin::keyersim
