#pragma once

// What the keyer terminal of a Win32 test saw, read from the files that it publishes
// (tools/station/keyer_terminal.py): received.bin, every byte received so far, and line.txt,
// the terminal's line settings as "key=value" lines. A test that runs through
// `wine-run --keyer-com N` finds the terminal as COMN; wine-run passes the port name and the
// directory in PELORIN_TEST_KEYER_PORT and PELORIN_TEST_KEYER_DIR.
//
// The terminal only appends, so a test takes a mark before it writes and looks at what
// arrived after the mark:
//
//   const auto mark = terminal.mark();
//   link.writeText(u"Q");
//   EXPECT_THAT(terminal.receivedSince(mark, 1), ElementsAre(0x51));  // 0x51 and nothing more

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::testing {

class KeyerTerminalFiles {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Line = std::map<std::string, long>;  // "ispeed" -> 1200, "csize" -> 8, "cstopb" -> 1, ...

    static constexpr std::chrono::milliseconds DefaultTimeout{10'000};
    // How long "nothing more arrives" waits. The terminal reads every 20 ms.
    static constexpr std::chrono::milliseconds DefaultSettle{300};

    // The terminal that wine-run gave this process, or nothing when it gave none.
    static std::optional<KeyerTerminalFiles> fromEnvironment();

    KeyerTerminalFiles(std::filesystem::path directory, std::u16string portName);

    // The COM name under which the program under test finds the terminal ("COM5").
    const std::u16string& portName() const { return portName_; }

    // Every byte received so far.
    Bytes received() const;
    // How many bytes have been received so far; the bytes after a mark are those that
    // arrived since it was taken.
    std::size_t mark() const { return received().size(); }

    // Waits until at least `count` bytes have arrived after the mark (or the time-out has
    // run out), then for the settle time, and returns every byte after the mark: so a stray
    // byte after the expected ones shows. With a count of 0 it checks that nothing arrives.
    Bytes receivedSince(std::size_t mark, std::size_t count,
                        std::chrono::milliseconds timeout = DefaultTimeout,
                        std::chrono::milliseconds settle = DefaultSettle) const;

    // Has the terminal go away (both its sides closed, as a pulled USB adapter) and waits
    // until it has; false when it has not within the time-out.
    bool hangUp(std::chrono::milliseconds timeout = DefaultTimeout) const;

    // Has the terminal stop the program's output (tcflow TCOOFF: a write cannot go, as on a
    // line that flow control holds), or go on with it, and waits until it has; false when it
    // has not within the time-out.
    bool setOutputStopped(bool stopped, std::chrono::milliseconds timeout = DefaultTimeout) const;

    // The line settings as last published; empty before the first.
    Line line() const;

    // Waits until the line shows every setting of `expected` (or the time-out has run out);
    // returns the settings of the last line read that `expected` names, so that
    // EXPECT_EQ(terminal.waitForLine(expected), expected) shows the difference.
    Line waitForLine(const Line& expected,
                     std::chrono::milliseconds timeout = DefaultTimeout) const;

private:
    std::filesystem::path directory_;
    std::u16string portName_;
};

}  // namespace pelorin::testing
