// What the Win32 serial functions report once the keyer's line has gone away under an open
// port, under Wine: the keyer terminal of wine-run (a pseudo-terminal mapped to COM5) closes
// both its sides, as a USB adapter that is pulled out takes its device with it.

#include "keyer/keyer_link.h"
#include "keyer/serial_port.h"
#include "tests/win32/keyer_terminal_files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {
namespace {

using testing::KeyerTerminalFiles;

TEST(Win32LineGone, ReadsAndWritesOnAPortWhoseTerminalHungUpSayTheLineIsGone) {
    const std::optional<KeyerTerminalFiles> terminal = KeyerTerminalFiles::fromEnvironment();
    ASSERT_TRUE(terminal) << "run this test through tests/support/wine-run --keyer-com N";
    const std::unique_ptr<SerialPort> serial = makeSystemSerialPort();
    KeyerLink link(*serial);
    ASSERT_GT(link.openPort(terminal->portName(), KeyerSerialSettings), 0);
    const std::vector<std::uint8_t> q{'Q'};
    ASSERT_EQ(link.writeBytes(q), (Transfer{1, false})) << "the line works before";

    ASSERT_TRUE(terminal->hangUp());

    // Wine's read of a terminal that hung up gives nothing and no error, so here only the
    // write finds it out; on Windows a read of a removed device fails too (ERROR_ACCESS_DENIED
    // or ERROR_BAD_COMMAND, by the driver).
    std::array<std::uint8_t, 16> buffer{};
    EXPECT_EQ(link.readBytes(buffer), Transfer{});
    const Transfer written = link.writeBytes(q);
    EXPECT_TRUE(written.lineGone) << "wrote " << written.count << ", error " << GetLastError();
    link.closePort();
    // The port no longer opens while its device is gone.
    EXPECT_EQ(link.openPort(terminal->portName(), KeyerSerialSettings), NoPortHandle);
}

}  // namespace
}  // namespace pelorin
