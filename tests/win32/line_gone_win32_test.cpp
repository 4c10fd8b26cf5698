// What the Win32 serial functions report once the keyer's line has gone away under an open
// port, under Wine: the keyer terminal of wine-run (a pseudo-terminal mapped to COM5) closes
// both its sides, as a USB adapter that is pulled out takes its device with it. The port is the
// kept one, with a read pending.

#include "keyer/keyer_link.h"
#include "keyer/serial_port.h"
#include "ports/port_name.h"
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

TEST(Win32LineGone, AHangUpEndsThePendingReadAndReadsAndWritesSayTheLineIsGone) {
    const std::optional<KeyerTerminalFiles> terminal = KeyerTerminalFiles::fromEnvironment();
    ASSERT_TRUE(terminal) << "run this test through tests/support/wine-run --keyer-com N";
    const std::unique_ptr<SerialPort> serial = makeSystemSerialPort();
    KeyerLink link(*serial);
    ASSERT_GT(link.reopen({terminal->portName(), devicePathFor(terminal->portName())}), 0);
    const std::vector<std::uint8_t> q{'Q'};
    ASSERT_EQ(link.writeBytes(q), (Transfer{1, false})) << "the line works before";
    std::array<std::uint8_t, 16> buffer{};
    ASSERT_EQ(link.readBytes(buffer), Transfer{});
    const auto handle = static_cast<HANDLE>(link.signalledHandle());
    ASSERT_NE(handle, nullptr);

    ASSERT_TRUE(terminal->hangUp());

    // Without a write: the pending read ends in an error (Wine: ERROR_BROKEN_PIPE), which
    // signals the handle, as the loss of a removed device does on Windows.
    EXPECT_EQ(WaitForSingleObject(handle, 10'000), WAIT_OBJECT_0);
    EXPECT_EQ(link.readBytes(buffer), (Transfer{0, true}));
    // No read is issued on a gone line: the handle stays as it is, and so does the answer.
    EXPECT_EQ(link.readBytes(buffer), (Transfer{0, true}));
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
    const Transfer written = link.writeBytes(q);
    EXPECT_TRUE(written.lineGone) << "wrote " << written.count << ", error " << GetLastError();
    link.closePort();
    // The port no longer opens while its device is gone.
    EXPECT_EQ(link.openPort(terminal->portName(), KeyerSerialSettings), NoPortHandle);
}

}  // namespace
}  // namespace pelorin
