// The close of a POSIX port puts the line settings back only once the written bytes have
// left, and gives up waiting at the last write's deadline, dropping what is left. A pseudo-terminal
// has no output queue to wait for (TIOCOUTQ is always 0, and it has no line status register), so
// this program stands in for a UART's driver: its own ioctl and tcsetattr take the place of the C
// library's for the port's descriptor (the executable's definitions come first in symbol
// lookup) and pass every other call on.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "keyer/keyer_link.h"
#include "keyer/serial_port_posix.h"
#include "tests/tools/keyer_sim/temporary_directory.h"
#include "tools/keyer-sim/pseudo_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// The driver of the port's descriptor: bytes wait in its queue, and the last of them in the
// transmitter, until the times given.
struct UartDriver {
    int descriptor = -1;
    Clock::time_point queueEmptyAt;
    Clock::time_point transmitterEmptyAt;
    std::vector<Clock::time_point> settingsWrittenAt;  // each tcsetattr on the descriptor
    std::vector<int> flushes;                          // each tcflush on it, by its queue
};

UartDriver driver;

template <typename Function>
Function* realFunction(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int ioctl(int descriptor, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (descriptor == driver.descriptor && request == TIOCOUTQ) {
        *static_cast<int*>(argument) = Clock::now() < driver.queueEmptyAt ? 2 : 0;
        return 0;
    }
    if (descriptor == driver.descriptor && request == TIOCSERGETLSR) {
        *static_cast<unsigned int*>(argument) =
            Clock::now() < driver.transmitterEmptyAt ? 0u : unsigned{TIOCSER_TEMT};
        return 0;
    }
    static auto* const real = realFunction<int(int, unsigned long, ...)>("ioctl");
    return real(descriptor, request, argument);
}

extern "C" int tcsetattr(int descriptor, int when, const termios* settings) noexcept {
    if (descriptor == driver.descriptor) driver.settingsWrittenAt.push_back(Clock::now());
    static auto* const real = realFunction<int(int, int, const termios*)>("tcsetattr");
    return real(descriptor, when, settings);
}

extern "C" int tcflush(int descriptor, int queue) noexcept {
    if (descriptor == driver.descriptor) driver.flushes.push_back(queue);
    static auto* const real = realFunction<int(int, int)>("tcflush");
    return real(descriptor, queue);
}

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct DrainCase {
    const char* label;
    milliseconds queueEmptyAfter;        // after the write began
    milliseconds transmitterEmptyAfter;  // likewise
    milliseconds settingsBackNotBefore;
    bool dropped;  // what was still to send when the close gave up waiting
};

void PrintTo(const DrainCase& c, std::ostream* out) { *out << c.label; }

class PortClose : public ::testing::TestWithParam<DrainCase> {
protected:
    void TearDown() override { driver = {}; }

    keyersim::testing::TemporaryDirectory folders_;
    keyersim::PseudoTerminal terminal_;
};

// One byte is given 100 + 10 ms; a line that never empties is given no more.
constexpr milliseconds WriteDeadline{110};
constexpr milliseconds Slack{900};  // for a loaded machine

TEST_P(PortClose, PutsTheSettingsBackOnceTheBytesAreOutOrTheWriteDeadlineHasPassed) {
    const DrainCase& c = GetParam();
    fs::create_directory(folders_.path() / "ports");
    fs::create_directory(folders_.path() / "dev");
    fs::create_symlink(terminal_.slavePath(), folders_.path() / "ports" / "COM1");
    const auto serial = makePosixSerialPort(
        {(folders_.path() / "ports").string(), (folders_.path() / "dev").string()});
    KeyerLink link(*serial);
    ASSERT_GT(link.openPort(u"COM1", KeyerSerialSettings), 0);
    driver.descriptor = static_cast<int>(link.connection() - 1);  // handles are descriptor + 1

    const Clock::time_point writeBegan = Clock::now();
    driver.queueEmptyAt = writeBegan + c.queueEmptyAfter;
    driver.transmitterEmptyAt = writeBegan + c.transmitterEmptyAfter;
    driver.settingsWrittenAt.clear();
    driver.flushes.clear();
    const std::vector<std::uint8_t> hostClose = {0x03};
    ASSERT_EQ(link.writeBytes(hostClose).count, 1);
    link.closePort();

    ASSERT_EQ(driver.settingsWrittenAt.size(), 1u) << "the settings found at the open, once";
    const Clock::time_point back = driver.settingsWrittenAt.front();
    EXPECT_GE(back, writeBegan + c.settingsBackNotBefore);
    EXPECT_LT(back, writeBegan + WriteDeadline + Slack);
    // What has not left by then is dropped, so that the kernel's close does not wait for it.
    EXPECT_EQ(driver.flushes, c.dropped ? std::vector<int>{TCOFLUSH} : std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Lines, PortClose,
                         ::testing::Values(DrainCase{"queue_empties", milliseconds{60},
                                                     milliseconds{0}, milliseconds{60}, false},
                                           // TIOCOUTQ leaves out the bytes in a UART's FIFO.
                                           DrainCase{"transmitter_empties", milliseconds{0},
                                                     milliseconds{60}, milliseconds{60}, false},
                                           DrainCase{"queue_stays_full", milliseconds{5000},
                                                     milliseconds{0}, WriteDeadline, true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pelorin
