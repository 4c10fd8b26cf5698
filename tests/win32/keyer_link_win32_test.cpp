// The keyer link over the real Win32 serial functions, under Wine, against the keyer terminal
// (a pseudo-terminal) that wine-run maps to COM5. Every other serial device of the machine is
// masked by /dev/null: it opens, but refuses GetCommState.

#include "keyer/keyer_commands.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_text.h"
#include "keyer/serial_port.h"
#include "ports/port_name.h"
#include "tests/win32/keyer_terminal_files.h"
#include "text/code_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::KeyerTerminalFiles;

using Bytes = std::vector<std::uint8_t>;

std::string narrow(std::u16string_view text) { return {text.begin(), text.end()}; }

std::wstring devicePathOf(const std::u16string& portName) {
    const std::u16string path = devicePathFor(portName);
    return {path.begin(), path.end()};
}

// A port opened by the test itself, beside the link, to read and set the driver's DCB.
class RawPort {
public:
    explicit RawPort(const std::u16string& portName)
        : handle_(CreateFileW(devicePathOf(portName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~RawPort() {
        if (isOpen()) CloseHandle(handle_);
    }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

std::optional<DCB> readDcb(HANDLE port) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return std::nullopt;
    return dcb;
}

// The DCB fields that the open keeps as the driver reported them.
struct KeptFields {
    DWORD fBinary, fOutxDsrFlow, fDtrControl, fDsrSensitivity, fTXContinueOnXoff, fOutX, fInX,
        fErrorChar, fNull, fAbortOnError;
    WORD XonLim, XoffLim;
    char XonChar, XoffChar, ErrorChar, EofChar, EvtChar;

    explicit KeptFields(const DCB& d)
        : fBinary(d.fBinary),
          fOutxDsrFlow(d.fOutxDsrFlow),
          fDtrControl(d.fDtrControl),
          fDsrSensitivity(d.fDsrSensitivity),
          fTXContinueOnXoff(d.fTXContinueOnXoff),
          fOutX(d.fOutX),
          fInX(d.fInX),
          fErrorChar(d.fErrorChar),
          fNull(d.fNull),
          fAbortOnError(d.fAbortOnError),
          XonLim(d.XonLim),
          XoffLim(d.XoffLim),
          XonChar(d.XonChar),
          XoffChar(d.XoffChar),
          ErrorChar(d.ErrorChar),
          EofChar(d.EofChar),
          EvtChar(d.EvtChar) {}

    friend bool operator==(const KeptFields&, const KeptFields&) = default;

    friend void PrintTo(const KeptFields& k, std::ostream* out) {
        *out << "{fBinary " << k.fBinary << ", fOutxDsrFlow " << k.fOutxDsrFlow << ", fDtrControl "
             << k.fDtrControl << ", fDsrSensitivity " << k.fDsrSensitivity << ", fTXContinueOnXoff "
             << k.fTXContinueOnXoff << ", fOutX " << k.fOutX << ", fInX " << k.fInX
             << ", fErrorChar " << k.fErrorChar << ", fNull " << k.fNull << ", fAbortOnError "
             << k.fAbortOnError << ", XonLim " << k.XonLim << ", XoffLim " << k.XoffLim
             << ", XonChar " << int{k.XonChar} << ", XoffChar " << int{k.XoffChar} << ", ErrorChar "
             << int{k.ErrorChar} << ", EofChar " << int{k.EofChar} << ", EvtChar " << int{k.EvtChar}
             << "}";
    }
};

// The real seam, with a record of what each step gave, for the probe test.
class RecordingSerialPort final : public SerialPort {
public:
    explicit RecordingSerialPort(SerialPort& real) : real_(real) {}

    std::vector<std::string> calls;
    std::vector<std::string> opens;  // the device path of every open attempt

    void beginSearch() override { real_.beginSearch(); }
    PortHandle open(std::u16string_view devicePath, OpenPurpose purpose) override {
        const PortHandle handle = real_.open(devicePath, purpose);
        opens.push_back(narrow(devicePath));
        calls.push_back("open " + narrow(devicePath) + (handle > 0 ? "" : " -> refused"));
        return handle;
    }
    OpenOutcome lastOpenOutcome() const override { return real_.lastOpenOutcome(); }
    bool recommendQueueSizes(PortHandle port, std::uint32_t in, std::uint32_t out) override {
        return real_.recommendQueueSizes(port, in, out);
    }
    LineResult changeLineSettings(PortHandle port, const LineChanges& changes) override {
        const LineResult result = real_.changeLineSettings(port, changes);
        calls.push_back(result == LineResult::Changed       ? "line"
                        : result == LineResult::ReadRefused ? "line -> read refused"
                                                            : "line -> write refused");
        return result;
    }
    bool setTimeouts(PortHandle port, const WriteTimeouts& timeouts) override {
        return real_.setTimeouts(port, timeouts);
    }
    bool discardInput(PortHandle port) override { return real_.discardInput(port); }
    Transfer write(PortHandle port, std::span<const std::uint8_t> bytes) override {
        return real_.write(port, bytes);
    }
    Transfer read(PortHandle port, std::span<std::uint8_t> buffer) override {
        return real_.read(port, buffer);
    }
    std::optional<int> readableDescriptor(PortHandle port) const override {
        return real_.readableDescriptor(port);
    }
    void* signalledHandle(PortHandle port) const override { return real_.signalledHandle(port); }
    void close(PortHandle port) override {
        calls.push_back("close");
        real_.close(port);
    }

private:
    SerialPort& real_;
};

class Win32KeyerLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminal_) << "run this test through tests/support/wine-run --keyer-com N";
    }

    const std::u16string& keyerPort() const { return terminal_->portName(); }

    std::optional<KeyerTerminalFiles> terminal_ = KeyerTerminalFiles::fromEnvironment();
    std::unique_ptr<SerialPort> serial_ = makeSystemSerialPort();
    KeyerLink link_{*serial_};
    std::unique_ptr<CodePage> codePage_ = makeSystemCodePage();

    // A text as the pump writes it: its bytes as the keyer takes them, in one write.
    std::int32_t writeText(std::u16string_view text) {
        return link_.writeBytes(encodeForKeyer(*codePage_, text)).count;
    }
};

// open_flags_test.py runs this test alone under Wine's +file trace and reads the flags that
// the opens pass (Wine does not enforce share mode 0 on serial devices, so a second open
// cannot show it): the probe's, then the kept one's.
TEST_F(Win32KeyerLink, OpenPortOpensTheKeyerPort) {
    const PortHandle handle = link_.openPort(keyerPort(), KeyerSerialSettings);
    EXPECT_GT(handle, 0);
    EXPECT_TRUE(link_.isOpen());
    link_.closePort();
    EXPECT_FALSE(link_.isOpen());
    EXPECT_GT(link_.openPort(keyerPort(), KeyerSerialSettings, OpenPurpose::Keep), 0);
    link_.closePort();
}

TEST_F(Win32KeyerLink, TheLineSettingsReachTheTerminal) {
    // Start from other settings, so that the open has to change them. (A Linux pty always
    // reports 8 data bits without parity, whatever it is given, so those two cannot start
    // out different here; the DCB that SetCommState gets is checked in open_flags_test.py.)
    {
        RawPort raw(keyerPort());
        ASSERT_TRUE(raw.isOpen());
        std::optional<DCB> dcb = readDcb(raw.handle());
        ASSERT_TRUE(dcb);
        dcb->BaudRate = 9600;
        dcb->StopBits = ONESTOPBIT;
        dcb->fOutxCtsFlow = TRUE;
        dcb->fRtsControl = RTS_CONTROL_HANDSHAKE;
        ASSERT_TRUE(SetCommState(raw.handle(), &*dcb));
    }
    const KeyerTerminalFiles::Line other = {
        {"ispeed", 9600}, {"ospeed", 9600}, {"cstopb", 0}, {"crtscts", 1}};
    ASSERT_EQ(terminal_->waitForLine(other), other);

    ASSERT_GT(link_.openPort(keyerPort(), KeyerSerialSettings), 0);

    // 1200 baud, 8 data bits, no parity, 2 stop bits, no hardware flow control.
    const KeyerTerminalFiles::Line keyer = {{"ispeed", 1200}, {"ospeed", 1200}, {"csize", 8},
                                            {"parenb", 0},    {"cstopb", 1},    {"crtscts", 0}};
    EXPECT_EQ(terminal_->waitForLine(keyer), keyer);
}

// Sets the port's DCB back to what it was when the guard was made.
class DcbRestorer {
public:
    DcbRestorer(std::u16string portName, const DCB& original)
        : portName_(std::move(portName)), original_(original) {}
    ~DcbRestorer() {
        RawPort raw(portName_);
        if (raw.isOpen()) SetCommState(raw.handle(), &original_);
    }
    DcbRestorer(const DcbRestorer&) = delete;
    DcbRestorer& operator=(const DcbRestorer&) = delete;

private:
    std::u16string portName_;
    DCB original_;
};

TEST_F(Win32KeyerLink, TheOpenChangesTheListedDcbFieldsAndKeepsTheOthers) {
    // Give the kept fields values other than the defaults first, so that an open that
    // cleared or reset them would show.
    std::optional<DCB> before;
    std::optional<DcbRestorer> restorer;
    {
        RawPort raw(keyerPort());
        ASSERT_TRUE(raw.isOpen());
        const std::optional<DCB> original = readDcb(raw.handle());
        ASSERT_TRUE(original);
        restorer.emplace(keyerPort(), *original);
        DCB changed = *original;
        changed.fOutxDsrFlow = TRUE;
        changed.fDtrControl = DTR_CONTROL_ENABLE;
        changed.fDsrSensitivity = TRUE;
        changed.fTXContinueOnXoff = TRUE;
        changed.fOutX = TRUE;
        changed.fInX = TRUE;
        changed.fErrorChar = TRUE;
        changed.fNull = TRUE;
        changed.fAbortOnError = TRUE;
        changed.XonLim = 33;
        changed.XoffLim = 44;
        changed.XonChar = 0x01;
        changed.XoffChar = 0x02;
        changed.ErrorChar = 0x05;
        changed.EofChar = 0x1A;
        changed.EvtChar = 0x06;
        ASSERT_TRUE(SetCommState(raw.handle(), &changed));
        before = readDcb(raw.handle());
        ASSERT_TRUE(before);
    }
    // Wine keeps these of the values set (the others it reports as constants), so they are
    // the tell-tales of an open that does not keep the driver's values.
    ASSERT_EQ(before->fOutX, DWORD{TRUE});
    ASSERT_EQ(before->fInX, DWORD{TRUE});
    ASSERT_EQ(before->XonChar, 0x01);
    ASSERT_EQ(before->XoffChar, 0x02);
    ASSERT_EQ(before->EofChar, 0x1A);

    ASSERT_GT(link_.openPort(keyerPort(), KeyerSerialSettings), 0);
    const std::optional<DCB> after = readDcb(reinterpret_cast<HANDLE>(link_.connection()));
    ASSERT_TRUE(after);

    EXPECT_EQ(KeptFields(*after), KeptFields(*before));
    EXPECT_EQ(after->BaudRate, 1200u);
    EXPECT_EQ(after->Parity, NOPARITY);
    EXPECT_EQ(after->ByteSize, 8);
    EXPECT_EQ(after->StopBits, TWOSTOPBITS);
    EXPECT_EQ(after->fOutxCtsFlow, DWORD{FALSE});
    // fParity and fRtsControl cannot be read back here: Wine reports fParity from the parity
    // and RTS from the modem lines, which a pty lacks. open_flags_test.py reads both from
    // the DCB that SetCommState gets.
    link_.closePort();
}

// The port's COMMTIMEOUTS by field name, so that a failure names the field that differs.
std::map<std::string, DWORD> timeoutsOf(HANDLE port) {
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(port, &timeouts)) return {};
    return {{"ReadIntervalTimeout", timeouts.ReadIntervalTimeout},
            {"ReadTotalTimeoutMultiplier", timeouts.ReadTotalTimeoutMultiplier},
            {"ReadTotalTimeoutConstant", timeouts.ReadTotalTimeoutConstant},
            {"WriteTotalTimeoutMultiplier", timeouts.WriteTotalTimeoutMultiplier},
            {"WriteTotalTimeoutConstant", timeouts.WriteTotalTimeoutConstant}};
}

TEST_F(Win32KeyerLink, TheOpenSetsAWriteTimeOutOf100MsABytePlus10AndReadsThatNeverSpin) {
    // The probe's synchronous reads return at once with what has come; the kept port's
    // pending read has no time-out, so that it ends when a byte comes and not at once.
    for (const auto& [purpose, interval] :
         {std::pair{OpenPurpose::Probe, DWORD{MAXDWORD}}, std::pair{OpenPurpose::Keep, DWORD{0}}}) {
        ASSERT_GT(link_.openPort(keyerPort(), KeyerSerialSettings, purpose), 0);
        const std::map<std::string, DWORD> expected = {{"ReadIntervalTimeout", interval},
                                                       {"ReadTotalTimeoutMultiplier", 0},
                                                       {"ReadTotalTimeoutConstant", 0},
                                                       {"WriteTotalTimeoutMultiplier", 100},
                                                       {"WriteTotalTimeoutConstant", 10}};
        EXPECT_EQ(timeoutsOf(reinterpret_cast<HANDLE>(link_.connection())), expected)
            << (purpose == OpenPurpose::Probe ? "probe" : "kept");
    }
}

// Everything that has come, read until a read gives nothing.
Bytes readAll(KeyerLink& link) {
    Bytes all;
    std::array<std::uint8_t, 64> buffer{};
    for (;;) {
        const Transfer read = link.readBytes(buffer);
        EXPECT_FALSE(read.lineGone);
        if (read.count <= 0) return all;
        all.insert(all.end(), buffer.begin(), buffer.begin() + read.count);
    }
}

bool signalled(void* handle, DWORD milliseconds = 0) {
    return WaitForSingleObject(static_cast<HANDLE>(handle), milliseconds) == WAIT_OBJECT_0;
}

TEST_F(Win32KeyerLink, AProbesReadReturnsAtOnceWithWhatHasComeAndIsPolled) {
    ASSERT_GT(link_.openPort(keyerPort(), KeyerSerialSettings), 0);
    readAll(link_);  // what earlier tests' host opens left

    // Nothing waits: the read returns at once with nothing (with the open's old time-outs it
    // would wait for a byte for ever).
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(link_.readBytes(buffer), Transfer{});
    EXPECT_EQ(link_.readableDescriptor(), std::nullopt);
    EXPECT_EQ(link_.signalledHandle(), nullptr) << "a synchronous port is polled";

    // The keyer terminal answers host open with 23, as a keyer does.
    const std::size_t mark = terminal_->mark();
    ASSERT_EQ(link_.writeBytes(Bytes{0x00, 0x02}), (Transfer{2, false}));
    EXPECT_THAT(terminal_->receivedSince(mark, 2), ElementsAre(0x00, 0x02));
    Bytes answer;
    for (int poll = 0; poll < 1000 && answer.empty(); ++poll) {
        answer = readAll(link_);
        if (answer.empty()) Sleep(10);
    }
    EXPECT_THAT(answer, ElementsAre(23));
}

// As the event loop does: waits for the kept port's handle, then reads what woke it.
Bytes awaitBytes(KeyerLink& link, std::size_t count) {
    Bytes all;
    while (all.size() < count && signalled(link.signalledHandle(), 10'000)) {
        const Bytes got = readAll(link);
        all.insert(all.end(), got.begin(), got.end());
    }
    return all;
}

TEST_F(Win32KeyerLink, AKeptPortsPendingReadSignalsItsHandleWhenTheKeyerSends) {
    ASSERT_GT(link_.reopen({keyerPort(), devicePathFor(keyerPort())}), 0);
    void* const handle = link_.signalledHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(link_.readableDescriptor(), std::nullopt);

    // The first read leaves one pending, which nothing ends while the keyer is silent.
    EXPECT_THAT(readAll(link_), IsEmpty());
    EXPECT_FALSE(signalled(handle, 300)) << "a pending read that ended at once would spin";

    // Host open's answer ends it; the read takes the byte and leaves the next one pending.
    ASSERT_EQ(link_.writeBytes(Bytes{0x00, 0x02}), (Transfer{2, false}));
    EXPECT_THAT(awaitBytes(link_, 1), ElementsAre(23));
    EXPECT_FALSE(signalled(handle));

    // Bytes that come together are taken together: the pending read's and those waiting.
    ASSERT_EQ(link_.writeBytes(Bytes{0x00, 0x02, 0x00, 0x02, 0x00, 0x02}), (Transfer{6, false}));
    EXPECT_THAT(awaitBytes(link_, 3), ElementsAre(23, 23, 23));
    EXPECT_FALSE(signalled(handle));

    // Closed with a read pending: the handle goes with the port.
    link_.closePort();
    EXPECT_EQ(link_.signalledHandle(), nullptr);
    ASSERT_GT(link_.reopen({keyerPort(), devicePathFor(keyerPort())}), 0);
    EXPECT_THAT(readAll(link_), IsEmpty());
    const std::size_t mark = terminal_->mark();
    ASSERT_EQ(link_.writeBytes(Bytes{'Q'}), (Transfer{1, false}));
    EXPECT_THAT(terminal_->receivedSince(mark, 1), ElementsAre('Q'));
}

// Has the keyer terminal stop the program's output (tcflow TCOOFF) until it is destroyed.
class StoppedOutput {
public:
    explicit StoppedOutput(const KeyerTerminalFiles& terminal) : terminal_(terminal) {
        started_ = terminal_.setOutputStopped(true);
    }
    ~StoppedOutput() { terminal_.setOutputStopped(false); }
    StoppedOutput(const StoppedOutput&) = delete;
    StoppedOutput& operator=(const StoppedOutput&) = delete;
    bool started() const { return started_; }

private:
    const KeyerTerminalFiles& terminal_;
    bool started_ = false;
};

TEST_F(Win32KeyerLink, AKeptPortsWriteThatCannotGoIsCancelledWithinItsTimeOut) {
    ASSERT_GT(link_.reopen({keyerPort(), devicePathFor(keyerPort())}), 0);
    EXPECT_THAT(readAll(link_), IsEmpty());  // a read is pending throughout
    // A driver that keeps no write time-out of its own (Wine's synchronous write on a stopped
    // terminal takes about 6.4 s): only the port's own wait can end the write.
    COMMTIMEOUTS unbounded{};
    ASSERT_TRUE(GetCommTimeouts(reinterpret_cast<HANDLE>(link_.connection()), &unbounded));
    unbounded.WriteTotalTimeoutMultiplier = 0;
    unbounded.WriteTotalTimeoutConstant = 0;
    ASSERT_TRUE(SetCommTimeouts(reinterpret_cast<HANDLE>(link_.connection()), &unbounded));
    const std::size_t mark = terminal_->mark();
    {
        StoppedOutput stopped(*terminal_);
        ASSERT_TRUE(stopped.started());
        const ULONGLONG begun = GetTickCount64();
        EXPECT_EQ(link_.writeBytes(Bytes{'Q', 'R'}), (Transfer{0, false}))
            << "as a synchronous write that timed out";
        // Printed, not asserted: the time-out of two bytes is 210 ms.
        std::printf("the stopped write returned after %llu ms\n", GetTickCount64() - begun);
    }
    // The cancelled bytes never reach the line; the next write goes, and the read still works.
    ASSERT_EQ(link_.writeBytes(Bytes{0x00, 0x02}), (Transfer{2, false}));
    EXPECT_THAT(terminal_->receivedSince(mark, 2), ElementsAre(0x00, 0x02));
    EXPECT_THAT(awaitBytes(link_, 1), ElementsAre(23));
}

TEST_F(Win32KeyerLink, TextBytesAreTheAnsiCodePagesInCapitalsWithoutControlBytes) {
    ASSERT_GT(link_.openPort(keyerPort(), KeyerSerialSettings), 0);
    const std::size_t mark = terminal_->mark();

    EXPECT_EQ(writeText(u"q"), 1);
    EXPECT_EQ(writeText(u""), 0);
    EXPECT_EQ(writeText(u"A\tb\x01"
                        u"C\x0B"
                        u"d\x1F"
                        u"E"),
              6);
    EXPECT_THAT(terminal_->receivedSince(mark, 7),
                ElementsAreArray(Bytes{'Q', 'A', ' ', 'B', 'C', 'D', 'E'}));
}

struct CodePageCase {
    const char* label;
    std::u16string text;
    Bytes bytes;
};

void PrintTo(const CodePageCase& c, std::ostream* out) { *out << c.label; }

class Win32CodePage : public Win32KeyerLink, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(Win32CodePage, TextArrivesInTheAnsiCodePage) {
    if (GetACP() != 1252) GTEST_SKIP() << "the cases are those of code page 1252, not " << GetACP();
    ASSERT_GT(link_.openPort(keyerPort(), KeyerSerialSettings), 0);
    const std::size_t mark = terminal_->mark();

    EXPECT_EQ(writeText(GetParam().text), static_cast<std::int32_t>(GetParam().bytes.size()));
    EXPECT_THAT(terminal_->receivedSince(mark, GetParam().bytes.size()),
                ElementsAreArray(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Cp1252, Win32CodePage,
    ::testing::Values(CodePageCase{"Ascii", u"CQ DE N0CALL /?=",
                                   Bytes{'C', 'Q', ' ', 'D', 'E', ' ', 'N', '0', 'C', 'A', 'L', 'L',
                                         ' ', '/', '?', '='}},
                      CodePageCase{"Latin", u"\u00C4\u00DF\u20AC", Bytes{0xC4, 0xDF, 0x80}},
                      // In capitals: the code page's small letters, and the best fit's.
                      CodePageCase{"Capitals", u"\u00E4\u0161\u00FF\u01CE",
                                   Bytes{0xC4, 0x8A, 0x9F, 'A'}},
                      // A character that the code page lacks becomes its default character.
                      CodePageCase{"Lacking", u"\u4E2D", Bytes{'?'}},
                      CodePageCase{"LackingAmongLetters", u"A\u4E2DB", Bytes{'A', '?', 'B'}},
                      // With flags 0 the best-fit mappings apply: Greek capital omega becomes O.
                      CodePageCase{"BestFit", u"\u03A9", Bytes{'O'}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Win32KeyerLink, CommandsArriveAsTheirBytesUnchanged) {
    ASSERT_GT(link_.openPort(keyerPort(), KeyerSerialSettings), 0);
    const std::size_t mark = terminal_->mark();

    link_.writeBytes(findKeyerCommand(keyer_code::ClearBuffer)->bytes());  // 0A: no processing
    link_.writeBytes(findKeyerCommand(30)->bytes());

    EXPECT_THAT(terminal_->receivedSince(mark, 3), ElementsAre(0x0A, 0x02, 0x1E));
}

TEST_F(Win32KeyerLink, ConnectKeyerSkipsTheMaskedPortsFindsTheTerminalAndNamesIt) {
    RecordingSerialPort recording(*serial_);
    KeyerLink link(recording);
    const std::size_t mark = terminal_->mark();

    const ConnectResult result = link.connectKeyer();

    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.portName, keyerPort());
    EXPECT_TRUE(link.isOpen());
    EXPECT_THAT(terminal_->receivedSince(mark, 0), IsEmpty()) << "the probe sends nothing";

    // COM1, COM2, ... up to the terminal's port were tried in order, and the terminal's port
    // was opened twice.
    std::vector<std::string> expectedOpens;
    for (int n = 1; portNameFor(n) != keyerPort(); ++n) {
        ASSERT_LT(n, LastPortNumber);
        expectedOpens.push_back(narrow(devicePathFor(portNameFor(n))));
    }
    const std::string keyer = narrow(devicePathFor(keyerPort()));
    expectedOpens.push_back(keyer);
    expectedOpens.push_back(keyer);
    EXPECT_THAT(recording.opens, ElementsAreArray(expectedOpens));

    // Each port before it did not open, or it is a masked device that refused GetCommState
    // and was closed again. Wine maps /dev/ttyS0, where the machine has one, to COM1.
    const auto& calls = recording.calls;
    if (GetFileAttributesW(L"Z:\\dev\\ttyS0") != INVALID_FILE_ATTRIBUTES) {
        ASSERT_GE(calls.size(), 3u);
        EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 3),
                    ElementsAre("open \\\\.\\COM1", "line -> read refused", "close"));
    }
    const auto first = std::find(calls.begin(), calls.end(), "open " + keyer);
    ASSERT_NE(first, calls.end());
    for (auto call = calls.begin(); call != first; ++call) {
        if (call->ends_with(" -> refused")) continue;
        ASSERT_GE(first - call, 3) << *call;
        EXPECT_EQ(*++call, "line -> read refused");
        EXPECT_EQ(*++call, "close");
    }
    EXPECT_THAT(std::vector<std::string>(first, calls.end()),
                ElementsAre("open " + keyer, "line", "close", "open " + keyer, "line"));

    link.writeBytes(Bytes{0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, 0x0C});
    EXPECT_THAT(terminal_->receivedSince(mark, 8),
                ElementsAre(0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, 0x0C));

    const std::size_t beforeClose = terminal_->mark();
    link.writeBytes(Bytes{0x00, 0x03});
    link.closePort();
    EXPECT_THAT(terminal_->receivedSince(beforeClose, 2), ElementsAre(0x00, 0x03));
}

TEST_F(Win32KeyerLink, AfterClosePortWritesReturnZeroAndNothingArrives) {
    ASSERT_GT(link_.openPort(keyerPort(), KeyerSerialSettings), 0);
    link_.closePort();
    link_.closePort();
    const std::size_t mark = terminal_->mark();
    std::array<std::uint8_t, 8> buffer{};

    EXPECT_EQ(link_.writeBytes(Bytes{0x0A}), Transfer{});
    EXPECT_EQ(link_.readBytes(buffer), Transfer{});
    EXPECT_THAT(terminal_->receivedSince(mark, 0), IsEmpty());
}

TEST_F(Win32KeyerLink, APortWithoutADeviceDoesNotOpenAndIsNotThere) {
    EXPECT_EQ(link_.openPort(u"COM200", KeyerSerialSettings), NoPortHandle);
    EXPECT_FALSE(link_.isOpen());
    EXPECT_EQ(link_.lastOutcome().verdict, OpenVerdict::NoDevice);
}

// Wine keeps to share mode 0 on files, not on serial devices: a file that this test holds
// stands in for a port that another program has open.
TEST_F(Win32KeyerLink, ADeviceThatAnotherOpenerHoldsIsHeld) {
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring path = std::wstring(folder) + L"pelorin-held-port";
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    EXPECT_EQ(serial_->open(std::u16string(path.begin(), path.end()), OpenPurpose::Keep),
              NoPortHandle);
    EXPECT_EQ(serial_->lastOpenOutcome().verdict, OpenVerdict::HeldByAnotherProgram);
    CloseHandle(holder);
}

}  // namespace
}  // namespace pelorin
