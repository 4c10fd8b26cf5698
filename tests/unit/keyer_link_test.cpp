/*
 * Drives a KeyerLink against a scripted serial port and checks both what the link returns and
 * which port calls it makes, in order. A test adds devices to the fake and scripts their refusals
 * or input, builds the link on that fake, acts, and then reads the fake's records back: calls as
 * text, opens, writes and handles still open. The fake numbers its handles from 1 in the order of
 * the opens that succeed, so an expected call list also tells which open a later close or write
 * belongs to. The tests go from the rules for paths and line settings through the probe, pinned
 * ports and their notes to single opens, closes, reads and writes.
 */
#include "keyer/keyer_link.h"

#include "ports/port_name.h"

#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_serial_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeSerialPort;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using Bytes = std::vector<std::uint8_t>;

// Joins the lists in the order given, so that a long expected call sequence can be put together
// from literal lines and openCalls blocks.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The calls of one complete, successful open of the fake's handle `handle`.
std::vector<std::string> openCalls(const std::string& path, PortHandle handle) {
    // The handle's number stands in each of the five lines, so a step run on another handle fails
    // the comparison, as does a step that is missing, added or moved. The discard has to stay
    // last: OpenDiscards relies on that position too.
    const std::string h = std::to_string(handle);
    return {"serial.open " + path + " -> " + h, "serial.queues " + h + " 128/128",
            "serial.line " + h + " baud=1200 check=1 parity=0 data=8 stop=2 cts=0 rts=0",
            "serial.timeouts " + h + " 100/10", "serial.discard " + h};
}

// --- names, paths and settings --------------------------------------------------------------

struct DevicePathCase {
    // Becomes the last part of the test's name through the lambda at the instantiation, so it must
    // be unique within the suite and hold only characters that GoogleTest accepts in a name:
    // letters, digits and underscores. The same goes for the labels of the other parameter
    // structs.
    const char* label;
    std::u16string name;
    std::u16string path;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failure would print the parameter as raw bytes.
void PrintTo(const DevicePathCase& c, std::ostream* out) { *out << c.label; }

class DevicePath : public ::testing::TestWithParam<DevicePathCase> {};

TEST_P(DevicePath, IsBackslashBackslashDotBackslashAndAtMostFiftyNineCharactersOfTheName) {
    const DevicePathCase& c = GetParam();
    EXPECT_EQ(devicePathFor(c.name), c.path);
    // The prefix takes 4 characters and the name at most 59, which gives 4 + 59 = 63.
    EXPECT_LE(devicePathFor(c.name).size(), 63u);

    // The open hands exactly this path to the platform.
    FakeSerialPort port;
    // The fake has no device here, so the open is refused whatever the name; the attempt is
    // recorded all the same, and that is where the path is read from.
    KeyerLink link(port);
    EXPECT_EQ(link.openPort(c.name, KeyerSerialSettings), NoPortHandle);
    EXPECT_THAT(port.openAttempts(), ElementsAre(c.path));
}

// The longest name that is kept whole. The longer cases go on with other letters (y, z), so a cut
// one character too late would show in the path.
const std::u16string Name59(59, u'x');

// An empty name is no error for the path rule: it gives the bare prefix. The names of 60 and 100
// characters both end up with the path of the one with 59.
INSTANTIATE_TEST_SUITE_P(
    Names, DevicePath,
    ::testing::Values(DevicePathCase{"Com5", u"COM5", u"\\\\.\\COM5"},
                      DevicePathCase{"Com256", u"COM256", u"\\\\.\\COM256"},
                      DevicePathCase{"Empty", u"", u"\\\\.\\"},
                      DevicePathCase{"FiftyNine", Name59, u"\\\\.\\" + Name59},
                      DevicePathCase{"Sixty", Name59 + u"y", u"\\\\.\\" + Name59},
                      DevicePathCase{"Hundred", Name59 + std::u16string(41, u'z'),
                                     u"\\\\.\\" + Name59}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SerialSettings, AreTwelveHundredBaudEightNoneTwoWithoutHandshakeAndSmallQueues) {
    EXPECT_EQ(KeyerSerialSettings.baudRate, 1200u);
    EXPECT_EQ(KeyerSerialSettings.parity, 0);
    EXPECT_EQ(KeyerSerialSettings.dataBits, 8);
    // Exact comparison is right for this float: 2.0f has an exact binary form, and stopBitsFor
    // gives StopBits::Two for exactly that value.
    EXPECT_EQ(KeyerSerialSettings.stopBits, 2.0f);
    EXPECT_EQ(KeyerSerialSettings.handshake, Handshake::None);
    EXPECT_EQ(KeyerSerialSettings.inputBufferSize, 128);
    EXPECT_EQ(KeyerSerialSettings.outputBufferSize, 128);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(KeyerWriteTimeouts, (WriteTimeouts{100, 10}));
}

struct StopBitsCase {
    const char* label;
    float number;
    StopBits expected;
};

void PrintTo(const StopBitsCase& c, std::ostream* out) { *out << c.label; }

class StopBitsRule : public ::testing::TestWithParam<StopBitsCase> {};

TEST_P(StopBitsRule, OneAndTwoExactlyGiveOneAndTwoEverythingElseOneAndAHalf) {
    EXPECT_EQ(stopBitsFor(GetParam().number), GetParam().expected);
}

// nextafter gives the closest float neighbours of 1 and 2, so a comparison with any tolerance
// would fail these cases. NaN equals nothing, itself included, and so has to fall through to the
// one-and-a-half answer as well.
INSTANTIATE_TEST_SUITE_P(
    Numbers, StopBitsRule,
    ::testing::Values(
        StopBitsCase{"One", 1.0f, StopBits::One}, StopBitsCase{"Two", 2.0f, StopBits::Two},
        StopBitsCase{"OneAndAHalf", 1.5f, StopBits::OneAndHalf},
        StopBitsCase{"Zero", 0.0f, StopBits::OneAndHalf},
        StopBitsCase{"JustAboveTwo", std::nextafter(2.0f, 3.0f), StopBits::OneAndHalf},
        StopBitsCase{"JustBelowOne", std::nextafter(1.0f, 0.0f), StopBits::OneAndHalf},
        StopBitsCase{"MinusTwo", -2.0f, StopBits::OneAndHalf},
        StopBitsCase{"NaN", std::numeric_limits<float>::quiet_NaN(), StopBits::OneAndHalf}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LineChanges, OfTheKeyerSettingsAreItsLineWithParityCheckingAndNoHandshake) {
    // The structs are compared whole, so a field that is not set here must keep its default in
    // what lineChangesFor returns too.
    LineChanges expected;
    expected.baudRate = 1200;
    expected.parityCheck = true;
    expected.parity = Parity::None;
    expected.byteSize = 8;
    expected.stopBits = StopBits::Two;
    expected.ctsOutputFlow = false;
    expected.rtsRaised = false;
    EXPECT_EQ(lineChangesFor(KeyerSerialSettings), expected);
}

TEST(LineChanges, SwitchParityCheckingOnWhateverTheParity) {
    // The parity number goes over into the enum unchanged, while the check stays on even for 0,
    // where there is no parity bit to check.
    for (const std::uint8_t parity : std::vector<std::uint8_t>{0, 1, 2, 3, 4}) {
        SerialSettings settings;
        settings.parity = parity;
        // The int makes a failure message show a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_TRUE(lineChangesFor(settings).parityCheck) << int{parity};
        EXPECT_EQ(lineChangesFor(settings).parity, static_cast<Parity>(parity));
    }
}

// --- the probe ------------------------------------------------------------------------------

std::vector<std::u16string> devicePathsOfPorts(int first, int last) {
    std::vector<std::u16string> paths;
    // Both ends belong to the range: (1, 3) gives the paths of COM1, COM2 and COM3, in the order
    // in which the probe has to try them.
    for (int n = first; n <= last; ++n) paths.push_back(devicePathFor(portNameFor(n)));
    return paths;
}

TEST(Probe, WithoutAnyPortTriesCom1ToCom256AndNamesNoPort) {
    FakeSerialPort port;
    KeyerLink link(port);

    const ConnectResult result = link.connectKeyer();

    EXPECT_FALSE(result.found);
    EXPECT_EQ(result.portName, u"");
    // The whole list is compared, so a port left out, tried twice or tried out of order fails, not
    // just a wrong count.
    EXPECT_THAT(port.openAttempts(), ElementsAreArray(devicePathsOfPorts(1, 256)));
    EXPECT_THAT(port.writes(), IsEmpty());
    EXPECT_THAT(port.calls(), SizeIs(256));  // the opens, nothing else
    EXPECT_FALSE(link.isOpen());
}

TEST(Probe, FindsCom256BecauseTheLastAttemptComesBeforeTheStopTest) {
    FakeSerialPort port;
    port.addPort(u"COM256");
    // The link is declared after the fake and therefore destroyed before it. That order matters: a
    // link that ends with an open connection closes it through the port, which must still exist
    // then.
    KeyerLink link(port);

    const ConnectResult result = link.connectKeyer();

    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.portName, u"COM256");
    // The 256 attempts of the probe and the one reopen make 257 entries, the last two of them the
    // same path.
    std::vector<std::u16string> expected = devicePathsOfPorts(1, 256);
    expected.push_back(u"\\\\.\\COM256");  // the reopen
    EXPECT_THAT(port.openAttempts(), ElementsAreArray(expected));
    EXPECT_TRUE(link.isOpen());
}

TEST(Probe, TakesTheFirstPortThatOpens) {
    FakeSerialPort port;
    // COM7 is added first on purpose: the number decides, not the order in which the devices were
    // added. COM1 and COM2 are refused, COM3 opens and is opened again, and COM7 does not appear
    // among the attempts.
    port.addPort(u"COM7");
    port.addPort(u"COM3");
    KeyerLink link(port);

    EXPECT_EQ(link.connectKeyer().portName, u"COM3");
    std::vector<std::u16string> expected = devicePathsOfPorts(1, 3);
    expected.push_back(u"\\\\.\\COM3");
    EXPECT_THAT(port.openAttempts(), ElementsAreArray(expected));
}

struct RefusalCase {
    const char* label;
    // A plain function pointer, so the scripts have to be lambdas without captures.
    void (*script)(testing::FakeSerialDevice&);
    // What the fake appends to its "serial.line" entry when the step is refused; it begins with a
    // space because it is joined directly to the settings.
    const char* lineOutcome;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.label; }

class ProbeSkips : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ProbeSkips, APortThatRefusesItsLineSettingsAndClosesItsHandle) {
    FakeSerialPort port;
    GetParam().script(port.addPort(u"COM2"));
    port.addPort(u"COM3");
    KeyerLink link(port);

    const ConnectResult result = link.connectKeyer();

    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.portName, u"COM3");
    // COM1 gives no handle, so there is nothing to close. COM2 gives handle 1 and then refuses its
    // line settings: the time-outs and the discard are skipped, and the handle is closed before
    // the probe goes on to COM3.
    std::vector<std::string> expected = {
        "serial.open \\\\.\\COM1 -> refused",
        "serial.open \\\\.\\COM2 -> 1",
        "serial.queues 1 128/128",
        std::string("serial.line 1 baud=1200 check=1 parity=0 data=8 stop=2 cts=0 rts=0") +
            GetParam().lineOutcome,
        "serial.close 1",
    };
    // The braces copy the old list before the result is assigned, so it may stand on both sides.
    // COM3 gets handle 2 for the probe and handle 3 for the reopen, with the close of 2 in
    // between.
    expected = concat(
        {expected, openCalls("\\\\.\\COM3", 2), {"serial.close 2"}, openCalls("\\\\.\\COM3", 3)});
    EXPECT_THAT(port.calls(), ElementsAreArray(expected));
    EXPECT_THAT(port.openHandles(), ElementsAre(3));
    EXPECT_THAT(port.misuses(), IsEmpty());
}

// Reading the current line settings and writing the changed ones can each fail on their own; both
// must end in the same close, and only the recorded outcome differs.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ProbeSkips,
    ::testing::Values(RefusalCase{"GetCommState",
                                  [](testing::FakeSerialDevice& d) { d.refuseLineRead(); },
                                  " -> read refused"},
                      RefusalCase{"SetCommState",
                                  [](testing::FakeSerialDevice& d) { d.refuseLineWrite(); },
                                  " -> write refused"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Probe, OpensTheFoundPortTwiceWithTheSameNameAndSettings) {
    FakeSerialPort port;
    port.addPort(u"COM5");
    KeyerLink link(port);

    link.connectKeyer();

    const std::vector<testing::FakeSerialOpen> opens = port.successfulOpens();
    ASSERT_THAT(opens, SizeIs(2));
    EXPECT_EQ(opens[0].devicePath, u"\\\\.\\COM5");
    EXPECT_EQ(opens[1].devicePath, opens[0].devicePath);
    // The second open is measured against the first, so the two cannot drift apart unseen; the
    // absolute values are pinned by the line settings below and by openCalls at the end.
    EXPECT_EQ(opens[1].queueSizes, opens[0].queueSizes);
    EXPECT_EQ(opens[1].lineChanges, opens[0].lineChanges);
    EXPECT_EQ(opens[1].writeTimeouts, opens[0].writeTimeouts);
    EXPECT_EQ(opens[0].lineChanges, lineChangesFor(KeyerSerialSettings));
    EXPECT_TRUE(opens[0].closed);
    EXPECT_FALSE(opens[1].closed);
    // The link must hold the second handle, as the first one is closed by now.
    EXPECT_EQ(link.connection(), opens[1].handle);

    // Between the two opens there is only the close; the probe itself sends nothing.
    std::vector<std::string> expected;
    for (int n = 1; n <= 4; ++n) {
        expected.push_back("serial.open \\\\.\\COM" + std::to_string(n) + " -> refused");
    }
    expected = concat(
        {expected, openCalls("\\\\.\\COM5", 1), {"serial.close 1"}, openCalls("\\\\.\\COM5", 2)});
    EXPECT_THAT(port.calls(), ElementsAreArray(expected));
}

// The probe's opens are synchronous; the one that the program keeps is listened to, with the
// same steps: after the probe, of a pinned port, and every reopen.
TEST(OpenPurposes, OnlyTheProbesOwnOpensAreForTheProbe) {
    using enum OpenPurpose;
    // Unlike successfulOpens(), opens() also holds the refused attempts, which is why COM1, a port
    // that the fake does not have, is in the expected list.
    const auto purposes = [](const FakeSerialPort& port) {
        std::vector<std::pair<std::u16string, OpenPurpose>> seen;
        for (const testing::FakeSerialOpen& open : port.opens())
            seen.emplace_back(open.devicePath, open.purpose);
        return seen;
    };
    using Seen = std::pair<std::u16string, OpenPurpose>;
    FakeSerialPort port;
    port.addPort(u"COM2").refuseLineRead();
    port.addPort(u"COM3");
    KeyerLink link(port);

    const ConnectResult probed = link.connectKeyer();
    // An assertion that ends the test, since the optional is dereferenced two lines further on.
    ASSERT_TRUE(probed.portToReopen);
    link.closePort();
    link.reopen(*probed.portToReopen);
    link.connectPinned({u"COM3", u"\\\\.\\COM3"});

    EXPECT_THAT(purposes(port),
                ElementsAre(Seen{u"\\\\.\\COM1", Probe}, Seen{u"\\\\.\\COM2", Probe},
                            Seen{u"\\\\.\\COM3", Probe}, Seen{u"\\\\.\\COM3", Keep},
                            Seen{u"\\\\.\\COM3", Keep}, Seen{u"\\\\.\\COM3", Keep}));
    // COM3's four, each with every step of the probe's.
    const std::vector<testing::FakeSerialOpen> opens = port.successfulOpens();
    // COM2 counts as opened: it gave a handle before its line settings were refused. One open of
    // COM2 and four of COM3 make five.
    ASSERT_THAT(opens, SizeIs(5));
    // Index 0 is COM2's open and index 1 the probe's own of COM3, the one to compare with; the
    // opens that were meant to be kept start at 2.
    for (std::size_t kept = 2; kept < opens.size(); ++kept) {
        EXPECT_EQ(opens[kept].queueSizes, opens[1].queueSizes);
        EXPECT_EQ(opens[kept].lineChanges, opens[1].lineChanges);
        EXPECT_EQ(opens[kept].writeTimeouts, opens[1].writeTimeouts);
    }
}

TEST(Probe, AFailedReopenLeavesTheLinkClosedWhileThePortNameStillNamesThePort) {
    FakeSerialPort port;
    // The probe uses up the single open that the device grants, so the reopen right after it is
    // refused.
    port.addPort(u"COM5").opensOnly(1);
    KeyerLink link(port);

    const ConnectResult result = link.connectKeyer();

    // A result that says found does not promise an open link: a caller has to ask isOpen() as well
    // before it counts on a connection.
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.portName, u"COM5");
    EXPECT_FALSE(link.isOpen());
    EXPECT_THAT(port.openHandles(), IsEmpty());
    EXPECT_EQ(port.calls().back(), "serial.open \\\\.\\COM5 -> refused");

    EXPECT_EQ(link.writeBytes(Bytes{0x0A}), Transfer{});
    EXPECT_THAT(port.writes(), IsEmpty());
}

TEST(Probe, TakesAPortThatRefusesOnlyTheQueueSizesOrTheTimeOuts) {
    // The open ignores the results of the queue-size recommendation and of the time-outs.
    for (const bool queues : {true, false}) {
        SCOPED_TRACE(queues ? "SetupComm refused" : "SetCommTimeouts refused");
        FakeSerialPort port;
        testing::FakeSerialDevice& device = port.addPort(u"COM2");
        if (queues) {
            device.refuseQueueSizes();
        } else {
            device.refuseTimeouts();
        }
        KeyerLink link(port);
        const ConnectResult result = link.connectKeyer();
        EXPECT_TRUE(result.found);
        EXPECT_EQ(result.portName, u"COM2");
        EXPECT_TRUE(link.isOpen());
    }
}

// --- a pinned port ---------------------------------------------------------------------------

TEST(PinnedConnect, OpensOnlyThePinnedPortOnceWithTheOpenSteps) {
    // A path of 60 characters, one more than devicePathFor keeps of a name, and without its
    // prefix. It must reach the platform unchanged, which shows that a pinned device path does not
    // go through that rule.
    const std::u16string byId = u"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    for (const PinnedPort& pin : {PinnedPort{u"COM5", u"\\\\.\\COM5"}, PinnedPort{byId, byId}}) {
        SCOPED_TRACE(std::string(pin.portName.begin(), pin.portName.end()));
        FakeSerialPort port;
        port.addPort(u"COM1");  // the probe would take it
        port.addDevice(pin.devicePath);
        KeyerLink link(port);

        const ConnectResult result = link.connectPinned(pin);

        EXPECT_TRUE(result.found);
        EXPECT_EQ(result.portName, pin.portName);
        // One block of open steps with handle 1 and nothing after it: a pinned port is opened once
        // and kept, without the probe's close and second open.
        EXPECT_THAT(port.calls(),
                    ElementsAreArray(
                        openCalls(std::string(pin.devicePath.begin(), pin.devicePath.end()), 1)));
        EXPECT_EQ(link.connection(), 1);
        EXPECT_THAT(port.writes(), IsEmpty());
    }
}

TEST(PinnedConnect, APinnedPortThatDoesNotOpenNamesNoPortAndNoOtherIsTried) {
    struct Case {
        const char* label;
        void (*script)(FakeSerialPort&);
        std::vector<std::string> calls;
    };
    // A device that is missing gives no handle and so no close; one that refuses its line settings
    // already has handle 1, which must be closed again.
    const Case cases[] = {
        {"missing", [](FakeSerialPort&) {}, {"serial.open \\\\.\\COM4 -> refused"}},
        {"line settings refused",
         [](FakeSerialPort& port) { port.addPort(u"COM4").refuseLineWrite(); },
         {"serial.open \\\\.\\COM4 -> 1", "serial.queues 1 128/128",
          "serial.line 1 baud=1200 check=1 parity=0 data=8 stop=2 cts=0 rts=0 -> write refused",
          "serial.close 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeSerialPort port;
        // Both of these ports would open, so a fallback to another port would show up in the call
        // list.
        port.addPort(u"COM1");
        port.addPort(u"COM5");
        c.script(port);
        KeyerLink link(port);

        const ConnectResult result = link.connectPinned({u"COM4", u"\\\\.\\COM4"});

        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.portName, u"");
        EXPECT_THAT(port.calls(), ElementsAreArray(c.calls));
        EXPECT_FALSE(link.isOpen());
        EXPECT_EQ(link.writeBytes(Bytes{0x51}), Transfer{});
    }
}

// --- why ports were passed over --------------------------------------------------------------

// A note as "name verdict process", to compare whole lists.
std::vector<std::string> notesOf(const ConnectResult& result) {
    std::vector<std::string> notes;
    for (const PortNote& note : result.notes) {
        // The verdict goes in as its enum number. noteText must build exactly the same format, or
        // the lists differ even where the notes agree.
        notes.push_back(std::string(note.portName.begin(), note.portName.end()) + " " +
                        std::to_string(static_cast<int>(note.outcome.verdict)) + " " +
                        std::to_string(note.outcome.process));
    }
    return notes;
}

std::string noteText(const char* name, OpenVerdict verdict, int process = 0) {
    return std::string(name) + " " + std::to_string(static_cast<int>(verdict)) + " " +
           std::to_string(process);
}

TEST(ConnectNotes, KeepWhyEachPortWasPassedOverAndWhatTheTakenOneCouldNotCheck) {
    FakeSerialPort port;
    // Three ways to earn a note: COM1 opens but refuses its line settings, COM2 refuses the open
    // and names process 42, and COM3 opens with a check left undone. COM3 is opened twice, by the
    // probe and by the reopen, and so is noted twice.
    port.addPort(u"COM1").refuseLineRead();
    port.addPort(u"COM2").refuseOpen({.verdict = OpenVerdict::Locked, .process = 42});
    port.addPort(u"COM3").openUnchecked();
    KeyerLink link(port);

    const ConnectResult result = link.connectKeyer();

    EXPECT_EQ(result.portName, u"COM3");
    EXPECT_FALSE(result.pinned);
    EXPECT_THAT(notesOf(result),
                ElementsAre(noteText("COM1", OpenVerdict::LineSettingsRefused),
                            noteText("COM2", OpenVerdict::Locked, 42),
                            noteText("COM3", OpenVerdict::OpenedUnchecked),    // the probe's open
                            noteText("COM3", OpenVerdict::OpenedUnchecked)));  // and the reopen
    EXPECT_EQ(result.notes[0].outcome.device, "\\\\.\\COM1") << "the device that refused";
}

TEST(ConnectNotes, OfAPinnedPortAreItsOpensAlone) {
    FakeSerialPort port;
    port.addPort(u"COM1");
    KeyerLink link(port);

    const ConnectResult missing = link.connectPinned({u"COM4", u"\\\\.\\COM4"});
    EXPECT_TRUE(missing.pinned);
    EXPECT_THAT(notesOf(missing), ElementsAre(noteText("COM4", OpenVerdict::NoDevice)));

    // The same link connects again, and its new result is empty: the notes belong to one connect
    // and do not pile up, and an open without anything to report leaves none.
    port.addPort(u"COM5");
    EXPECT_THAT(notesOf(link.connectPinned({u"COM5", u"\\\\.\\COM5"})), IsEmpty());
}

// --- openPort and closePort -----------------------------------------------------------------

TEST(OpenPort, RunsTheOpenStepsInOrderWithTheKeyerSettings) {
    FakeSerialPort port;
    port.addPort(u"COM5");
    KeyerLink link(port);

    const PortHandle handle = link.openPort(u"COM5", KeyerSerialSettings);

    EXPECT_GT(handle, 0);
    EXPECT_EQ(link.connection(), handle);
    EXPECT_THAT(port.calls(), ElementsAreArray(openCalls("\\\\.\\COM5", handle)));
}

// Whatever waited in the port's input before the open (a previous program's unread bytes, a
// network bridge's greeting) would read as the keyer's answer to host open: each way of
// opening a port drops it as its last step, and a read then finds only what came after.
struct DiscardCase {
    const char* label;
    // Opens COM5 in one of the link's ways and returns the handle that the link holds afterwards.
    std::function<PortHandle(KeyerLink&)> open;
};

void PrintTo(const DiscardCase& c, std::ostream* out) { *out << c.label; }

class OpenDiscards : public ::testing::TestWithParam<DiscardCase> {};

TEST_P(OpenDiscards, WhatWaitedInTheInputAsItsLastStep) {
    FakeSerialPort port;
    testing::FakeSerialDevice& device = port.addPort(u"COM5");
    // Time 0 puts the byte in the input before the link exists, so it is already waiting when the
    // port is opened.
    device.sendsBack(std::chrono::microseconds(0), {0x17});
    KeyerLink link(port);

    const PortHandle handle = GetParam().open(link);

    ASSERT_GT(handle, 0);
    const std::string h = std::to_string(handle);
    // Only the start of the entry is compared, so the test does not depend on what the fake may
    // write after the handle.
    EXPECT_THAT(port.calls().back(), ::testing::StartsWith("serial.discard " + h));
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(link.readBytes(buffer), Transfer{});
    device.sendsBack(std::chrono::microseconds(0), {0xC4});
    EXPECT_EQ(link.readBytes(buffer), (Transfer{1, false})) << "what comes after is read";
}

const PinnedPort Com5{u"COM5", u"\\\\.\\COM5"};

// The two connect calls return a result rather than a handle, so their lambdas ask the link for
// it. The reopen case shows that reopen needs no earlier connection: it is the first open of its
// link.
INSTANTIATE_TEST_SUITE_P(
    Opens, OpenDiscards,
    ::testing::Values(DiscardCase{"OpenPort",
                                  [](KeyerLink& link) {
                                      return link.openPort(u"COM5", KeyerSerialSettings);
                                  }},
                      // The probe's first open drops the byte already; the second discards too.
                      DiscardCase{"ProbeAndItsReopen",
                                  [](KeyerLink& link) {
                                      link.connectKeyer();
                                      return link.connection();
                                  }},
                      DiscardCase{"Pinned",
                                  [](KeyerLink& link) {
                                      link.connectPinned(Com5);
                                      return link.connection();
                                  }},
                      DiscardCase{"ReopenAfterTheLineWentAway",
                                  [](KeyerLink& link) { return link.reopen(Com5); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(OpenPort, AnAbsentNameFailsBeforeAnyPlatformCall) {
    FakeSerialPort port;
    // This is the device that an empty name would lead to. It exists here so that a missing name
    // treated as an empty one would open it and be noticed.
    port.addDevice(u"\\\\.\\");
    KeyerLink link(port);

    EXPECT_EQ(link.openPort(std::nullopt, KeyerSerialSettings), NoPortHandle);
    EXPECT_THAT(port.calls(), IsEmpty());
    EXPECT_FALSE(link.isOpen());
}

TEST(OpenPort, ADeviceThatDoesNotOpenGivesZeroAndNothingElseIsCalled) {
    FakeSerialPort port;
    KeyerLink link(port);

    EXPECT_EQ(link.openPort(u"COM5", KeyerSerialSettings), NoPortHandle);
    EXPECT_THAT(port.calls(), ElementsAre("serial.open \\\\.\\COM5 -> refused"));
    EXPECT_FALSE(link.isOpen());
}

struct QueueCase {
    const char* label;
    std::int32_t input;
    std::int32_t output;
    // Whether the queue-size step is expected to be called. The open itself must succeed in either
    // case.
    bool recommended;
};

void PrintTo(const QueueCase& c, std::ostream* out) { *out << c.label; }

class OpenPortQueues : public ::testing::TestWithParam<QueueCase> {};

TEST_P(OpenPortQueues, AreRecommendedOnlyWhenBothSizesArePositive) {
    FakeSerialPort port;
    port.addPort(u"COM5");
    KeyerLink link(port);
    SerialSettings settings;
    settings.inputBufferSize = GetParam().input;
    settings.outputBufferSize = GetParam().output;

    EXPECT_GT(link.openPort(u"COM5", settings), 0);
    ASSERT_THAT(port.opens(), SizeIs(1));
    // The fake leaves the sizes unset when the step was not called. One size of 0 or below is
    // enough to leave it out, so 128 and 0 gives no call, while 1 and 1, the smallest valid pair,
    // does.
    EXPECT_EQ(port.opens()[0].queueSizes.has_value(), GetParam().recommended);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OpenPortQueues,
                         ::testing::Values(QueueCase{"Both", 128, 128, true},
                                           QueueCase{"NoInput", 0, 128, false},
                                           QueueCase{"NoOutput", 128, 0, false},
                                           QueueCase{"NegativeInput", -1, 128, false},
                                           QueueCase{"One", 1, 1, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(OpenPort, ClosesAConnectionThatIsStillOpenSoThatNoHandleIsLost) {
    FakeSerialPort port;
    port.addPort(u"COM5");
    port.addPort(u"COM6");
    KeyerLink link(port);

    const PortHandle first = link.openPort(u"COM5", KeyerSerialSettings);
    const PortHandle second = link.openPort(u"COM6", KeyerSerialSettings);

    EXPECT_NE(first, second);
    // A link holds one connection at a time: COM5's handle must be closed by the second open, as
    // nobody else would still know it.
    EXPECT_THAT(port.openHandles(), ElementsAre(second));
    EXPECT_EQ(link.connection(), second);
}

TEST(ClosePort, ClosesTheConnectionOnceAndASecondCloseIsHarmless) {
    FakeSerialPort port;
    port.addPort(u"COM5");
    KeyerLink link(port);
    const PortHandle handle = link.openPort(u"COM5", KeyerSerialSettings);

    link.closePort();
    link.closePort();

    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(port.calls().back(), "serial.close " + std::to_string(handle));
    // The last entry being a close does not show that there was just one; the count does.
    EXPECT_EQ(std::count(port.calls().begin(), port.calls().end(),
                         "serial.close " + std::to_string(handle)),
              1);
    EXPECT_THAT(port.misuses(), IsEmpty());
}

TEST(ClosePort, WithoutAConnectionDoesNothing) {
    FakeSerialPort port;
    KeyerLink link(port);
    link.closePort();
    EXPECT_THAT(port.calls(), IsEmpty());
}

TEST(KeyerLink, ClosesAConnectionStillOpenWhenItEnds) {
    FakeSerialPort port;
    port.addPort(u"COM5");
    {
        KeyerLink link(port);
        link.openPort(u"COM5", KeyerSerialSettings);
    }
    EXPECT_THAT(port.openHandles(), IsEmpty());
    EXPECT_EQ(port.calls().back(), "serial.close 1");
}

TEST(KeyerLink, WritesItsCallsIntoASharedCallLog) {
    // The log is given to the fake, not to the link: the fake writes each call both to it and to
    // its own list, and so the two must be equal.
    testing::CallLog log;
    FakeSerialPort port(&log);
    port.addPort(u"COM1");
    KeyerLink link(port);
    link.connectKeyer();
    link.writeBytes(Bytes{'Q'});
    link.closePort();

    EXPECT_THAT(log.entries(), ElementsAreArray(port.calls()));
    EXPECT_EQ(log.entries().back(), "serial.close 2");
    // 'Q' is 0x51, which the fake prints in hexadecimal, followed by the count that it accepted.
    // The handle is 2 because the probe used 1 and closed it.
    EXPECT_EQ(log.entries()[log.entries().size() - 2], "serial.write 2 [51] -> 1");
}

// --- reads and writes -----------------------------------------------------------------------

TEST(Transfers, WithoutAConnectionMoveNothingAndTouchNothing) {
    FakeSerialPort port;
    // The waiting byte proves that a read without a connection really leaves the port alone,
    // instead of just finding nothing there.
    port.addPort(u"COM5").sendsBack(std::chrono::microseconds(0), {0x17});
    KeyerLink link(port);
    const Bytes bytes = {0x00, 0x02};
    std::array<std::uint8_t, 8> buffer{};

    EXPECT_EQ(link.writeBytes(bytes), Transfer{});
    EXPECT_EQ(link.readBytes(buffer), Transfer{});
    EXPECT_EQ(link.readableDescriptor(), std::nullopt);
    link.connectKeyer();
    link.closePort();
    // Taken after the close, so that the opens and the close do not count; the write and the read
    // that follow must add no call.
    const std::size_t callsAfterClose = port.calls().size();
    EXPECT_EQ(link.writeBytes(bytes), Transfer{});
    EXPECT_EQ(link.readBytes(buffer), Transfer{});
    EXPECT_EQ(port.calls().size(), callsAfterClose);
}

// Starts each test with COM5 already open and no bytes waiting; the tests then script the device
// through device_ while the link is connected.
class OpenLink : public ::testing::Test {
protected:
    OpenLink() {
        device_ = &port_.addPort(u"COM5");
        handle_ = link_.openPort(u"COM5", KeyerSerialSettings);
    }

    FakeSerialPort port_;
    // Points at the device inside port_, which owns it, so it is valid for as long as the fixture.
    testing::FakeSerialDevice* device_ = nullptr;
    // Must stay below port_: the link is built on the port, and as the later member it is
    // destroyed first, while the port can still take its close.
    KeyerLink link_{port_};
    PortHandle handle_ = NoPortHandle;
};

TEST_F(OpenLink, WriteBytesWritesAllItsBytesInOneWriteAsTheyAre) {
    EXPECT_EQ(link_.writeBytes(Bytes{0x09, 0x0C}), (Transfer{2, false}));
    ASSERT_THAT(port_.writes(), SizeIs(1));
    EXPECT_EQ(port_.writes()[0].handle, handle_);
    EXPECT_THAT(port_.writes()[0].bytes, ElementsAre(0x09, 0x0C));
}

TEST_F(OpenLink, WritesReturnWhatThePlatformReports) {
    // The scripts add up on the one device. Three bytes of which two are accepted give a count of
    // 2, with no retry for the rest. A failed write and a lost line both give 0, and it is the
    // second field that tells them apart.
    device_->acceptAtMost(2);
    EXPECT_EQ(link_.writeBytes(Bytes{1, 2, 3}), (Transfer{2, false}));
    device_->failWrites();
    EXPECT_EQ(link_.writeBytes(Bytes{1}), (Transfer{0, false}));
    device_->goesAwayAt(std::chrono::microseconds(0));
    EXPECT_EQ(link_.writeBytes(Bytes{1}), (Transfer{0, true}));
}

TEST_F(OpenLink, ReadBytesGivesWhatTheKeyerSentAndWhetherTheLineIsGone) {
    device_->sendsBack(std::chrono::microseconds(0), {0x17, 0xC4});
    device_->watchableAs(9);
    std::array<std::uint8_t, 8> buffer{};

    EXPECT_EQ(link_.readBytes(buffer), (Transfer{2, false}));
    EXPECT_THAT(Bytes(buffer.begin(), buffer.begin() + 2), ElementsAre(0x17, 0xC4));
    // The first read took both bytes, so this one finds an empty input. That is neither an error
    // nor a lost line, and it looks the same as a read without a connection.
    EXPECT_EQ(link_.readBytes(buffer), Transfer{});
    EXPECT_EQ(link_.readableDescriptor(), 9);
    EXPECT_EQ(link_.signalledHandle(), nullptr);
    // Once the line is gone the read reports it in the second field, so a caller must look there
    // before it takes a count of 0 for silence.
    device_->goesAwayAt(std::chrono::microseconds(0));
    EXPECT_EQ(link_.readBytes(buffer), (Transfer{0, true}));
}

}  // namespace
}  // namespace pelorin
