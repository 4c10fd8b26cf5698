// The keyer session's return to a port whose line went away, as scripts: the keyer's device
// goes and comes back at given times, the operator touches keys, and the whole run (the
// program's lifecycle over fakes of every seam, on one fake clock) gives the titles shown,
// every open with its time and every write with its time. One byte takes 9167 us on the line;
// a keyer answers host open 20 ms after it. And the session's end on a line too slow for it.

#include "app/keyer_session.h"

#include "app/lifecycle.h"
#include "keyer/keyer_link.h"
#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_code_page.h"
#include "tests/fakes/fake_main_window.h"
#include "tests/fakes/fake_serial_port.h"
#include "tests/fakes/fake_settings_file.h"
#include "tests/unit/host_bytes.h"
#include "text/utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

using namespace testing::host_bytes;
using TimedWrite = std::pair<microseconds, Bytes>;
using TimedOpen = std::pair<microseconds, PortHandle>;  // NoPortHandle: refused

constexpr microseconds ms(std::int64_t count) { return milliseconds(count); }
constexpr microseconds us(std::int64_t count) { return microseconds(count); }
constexpr int PortDescriptor = 7;
// The event of a kept port's pending read, as on Win32.
void* const PortSignal = reinterpret_cast<void*>(std::uintptr_t{81});
constexpr PortHandle Refused = NoPortHandle;

const Bytes Lost{};  // a write that found the line gone: nothing reached it

// The keyer's start-up from host open at `at` on, answered 20 ms later, at the line's pace.
std::vector<TimedWrite> startup(microseconds at, std::uint8_t wpm) {
    return {{at, HostOpen},
            {at + us(20'000), SetMode},
            {at + us(38'334), SetPins},
            {at + us(56'668), speed(wpm)}};
}

std::vector<TimedWrite> concat(std::initializer_list<std::vector<TimedWrite>> parts) {
    std::vector<TimedWrite> all;
    for (const std::vector<TimedWrite>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct ReconnectScript {
    const char* name;
    std::u16string devicePath;                                  // of the keyer's device
    std::optional<PinnedPort> pinned;                           // --port, or the probe
    std::function<void(testing::FakeSerialDevice&)> device;     // how it goes and comes back
    std::vector<std::pair<microseconds, WindowEvent>> touches;  // a Close at the end
    std::vector<std::string> titles;  // at the window's open, then each change
    std::vector<TimedOpen> opens;     // of the keyer's device
    std::vector<TimedWrite> writes;
};

void PrintTo(const ReconnectScript& script, std::ostream* out) { *out << script.name; }

const std::u16string Com1 = u"\\\\.\\COM1";
const std::u16string Usb7 = u"/dev/ttyUSB7";

const ReconnectScript Scripts[] = {
    {"AHangUpIsReadAtOnceKeysAreDroppedAndThePortReopensWithTheSpeedShown",
     Com1,
     std::nullopt,
     [](testing::FakeSerialDevice& d) {
         d.watchableAs(PortDescriptor).goesAwayAt(ms(200)).comesBackAt(ms(2'500));
     },
     {{ms(100), clickEvent(12)},
      {ms(300), clickEvent(47)},  // +2: 14, dropped but shown
      {ms(400), clickEvent(13)},  // dropped
      {ms(4'000), clickEvent(12)},
      {ms(5'000), CloseEvent}},
     {"Pelorin-Tastatur (COM1)", "Pelorin-Tastatur (COM1 getrennt)", "Pelorin-Tastatur (COM1)"},
     // The probe's two, then one a second from the loss on: two refused, the third opens.
     {{ms(0), 1}, {ms(0), 2}, {ms(1'200), Refused}, {ms(2'200), Refused}, {ms(3'200), 3}},
     concat({startup(ms(0), 12),
             {{ms(100), byte('Q')}},
             startup(ms(3'200), 14),
             {{ms(4'000), byte('Q')}, {ms(5'000), HostClose}}})},

    {"AHangUpEndsTheKeptPortsPendingReadAndIsShownAtOnce",
     Com1,
     std::nullopt,
     // Win32's overlapped port: the probe's opens are polled, the kept one watched by its
     // read's event, which the hang-up signals while the loop is idle.
     [](testing::FakeSerialDevice& d) {
         d.signalledAs(PortSignal).goesAwayAt(ms(200)).comesBackAt(ms(2'500));
     },
     {{ms(4'000), clickEvent(12)}, {ms(5'000), CloseEvent}},
     {"Pelorin-Tastatur (COM1)", "Pelorin-Tastatur (COM1 getrennt)", "Pelorin-Tastatur (COM1)"},
     {{ms(0), 1}, {ms(0), 2}, {ms(1'200), Refused}, {ms(2'200), Refused}, {ms(3'200), 3}},
     concat({startup(ms(0), 12),
             startup(ms(3'200), 12),
             {{ms(4'000), byte('Q')}, {ms(5'000), HostClose}}})},

    {"ALossThatOnlyAWriteFindsIsFoundByTheNextKey",
     Com1,
     std::nullopt,
     // Polled, as on Windows, and idle when the line goes: nothing reads it until a key.
     [](testing::FakeSerialDevice& d) {
         d.lossShowsOnlyOnWrites().goesAwayAt(ms(200)).comesBackAt(ms(1'500));
     },
     {{ms(300), clickEvent(12)},
      {ms(400), clickEvent(13)},
      {ms(3'000), clickEvent(12)},
      {ms(4'000), CloseEvent}},
     {"Pelorin-Tastatur (COM1)", "Pelorin-Tastatur (COM1 getrennt)", "Pelorin-Tastatur (COM1)"},
     {{ms(0), 1}, {ms(0), 2}, {ms(1'300), Refused}, {ms(2'300), 3}},
     concat({startup(ms(0), 12),
             {{ms(300), Lost}},
             startup(ms(2'300), 12),
             {{ms(3'000), byte('Q')}, {ms(4'000), HostClose}}})},

    {"AnyWakeOfAnIdleLoopReadsAPolledLineAndFindsItGone",
     Com1,
     std::nullopt,
     // Polled, as on Windows, whose reads of a removed device fail; the window wakes for the
     // system's word that a port went (WM_DEVICECHANGE).
     [](testing::FakeSerialDevice& d) { d.goesAwayAt(ms(200)).comesBackAt(ms(1'500)); },
     {{ms(300), IgnoredEvent}, {ms(3'000), clickEvent(12)}, {ms(4'000), CloseEvent}},
     {"Pelorin-Tastatur (COM1)", "Pelorin-Tastatur (COM1 getrennt)", "Pelorin-Tastatur (COM1)"},
     {{ms(0), 1}, {ms(0), 2}, {ms(1'300), Refused}, {ms(2'300), 3}},
     concat({startup(ms(0), 12),
             startup(ms(2'300), 12),
             {{ms(3'000), byte('Q')}, {ms(4'000), HostClose}}})},

    {"AFailedReopenAfterTheProbeIsDisconnectedFromTheStart",
     Com1,
     std::nullopt,
     [](testing::FakeSerialDevice& d) {
         d.watchableAs(PortDescriptor).opensOnly(1).comesBackAt(ms(2'500));
     },
     {{ms(200), clickEvent(47)},  // +2: the start-up's speed once it opens
      {ms(300), clickEvent(12)},  // dropped
      {ms(4'000), clickEvent(12)},
      {ms(5'000), CloseEvent}},
     {"Pelorin-Tastatur (COM1 getrennt)", "Pelorin-Tastatur (COM1)"},
     {{ms(0), 1}, {ms(0), Refused}, {ms(1'000), Refused}, {ms(2'000), Refused}, {ms(3'000), 2}},
     concat({startup(ms(3'000), 14), {{ms(4'000), byte('Q')}, {ms(5'000), HostClose}}})},

    {"APinnedPortGoneAtHostOpenIsTheOnlyOneOpenedAgain",
     Usb7,
     PinnedPort{Usb7, Usb7},
     [](testing::FakeSerialDevice& d) {
         d.watchableAs(PortDescriptor).goesAwayAt(ms(0)).comesBackAt(ms(1'500));
     },
     {{ms(3'000), clickEvent(12)}, {ms(4'000), CloseEvent}},
     {"Pelorin-Tastatur (/dev/ttyUSB7 getrennt)", "Pelorin-Tastatur (/dev/ttyUSB7)"},
     {{ms(0), 1}, {ms(1'000), Refused}, {ms(2'000), 2}},
     concat({{{ms(0), Lost}},
             startup(ms(2'000), 12),
             {{ms(3'000), byte('Q')}, {ms(4'000), HostClose}}})},

    {"APinnedPortThatDidNotOpenIsTakenOnceItIsThere",
     Usb7,
     PinnedPort{Usb7, Usb7},
     [](testing::FakeSerialDevice& d) {
         d.watchableAs(PortDescriptor).opensOnly(0).comesBackAt(ms(2'500));
     },
     {{ms(100), clickEvent(12)}, {ms(4'000), clickEvent(12)}, {ms(5'000), CloseEvent}},
     {"Pelorin-Tastatur (/dev/ttyUSB7: belegt)", "Pelorin-Tastatur (/dev/ttyUSB7)"},
     {{ms(0), Refused}, {ms(1'000), Refused}, {ms(2'000), Refused}, {ms(3'000), 1}},
     concat({startup(ms(3'000), 12), {{ms(4'000), byte('Q')}, {ms(5'000), HostClose}}})},

    {"APinnedPortsTitleFollowsWhyItDoesNotOpen",
     Usb7,
     PinnedPort{Usb7, Usb7},
     // Held by another program, then unplugged, then there.
     [](testing::FakeSerialDevice& d) {
         d.watchableAs(PortDescriptor).opensOnly(0).goesAwayAt(ms(1'500)).comesBackAt(ms(2'500));
     },
     {{ms(4'000), CloseEvent}},
     {"Pelorin-Tastatur (/dev/ttyUSB7: belegt)", "Pelorin-Tastatur (/dev/ttyUSB7: nicht vorhanden)",
      "Pelorin-Tastatur (/dev/ttyUSB7)"},
     {{ms(0), Refused}, {ms(1'000), Refused}, {ms(2'000), Refused}, {ms(3'000), 1}},
     concat({startup(ms(3'000), 12), {{ms(4'000), HostClose}}})},

    // Once it has opened, a port that cannot be opened again is only "getrennt".
    {"ALostPinnedPortIsDisconnectedWhateverItsReopenFinds",
     Usb7,
     PinnedPort{Usb7, Usb7},
     [](testing::FakeSerialDevice& d) {
         d.watchableAs(PortDescriptor).goesAwayAt(ms(200)).comesBackAt(ms(2'500));
     },
     {{ms(4'000), CloseEvent}},
     {"Pelorin-Tastatur (/dev/ttyUSB7)", "Pelorin-Tastatur (/dev/ttyUSB7 getrennt)",
      "Pelorin-Tastatur (/dev/ttyUSB7)"},
     {{ms(0), 1}, {ms(1'200), Refused}, {ms(2'200), Refused}, {ms(3'200), 2}},
     concat({startup(ms(0), 12), startup(ms(3'200), 12), {{ms(4'000), HostClose}}})},

    // Without --port: the probe is not run again (256 opens a second, and whatever device
    // came first would get the start-up).
    {"APortThatWasNeverFoundIsNeverLookedForAgain",
     u"\\\\.\\COM300",  // no such port: the probe finds none
     std::nullopt,
     nullptr,
     {{ms(100), clickEvent(12)}, {ms(3'000), CloseEvent}},
     {"Pelorin-Tastatur (COM-Port nicht gefunden)"},
     {},
     {}},
};

// One run of the program over fakes of the platform seams, on one fake clock, all logging
// into one log. The window wakes when the port's descriptor (where it has one) has bytes.
class Reconnect : public ::testing::Test {
protected:
    Reconnect() {
        window_.readableAt = [this](int descriptor) { return port_.nextReadable(descriptor); };
        window_.signalledAt = [this](void* handle) { return port_.nextSignalled(handle); };
    }

    // A keyer on the port that answers host open 20 ms after it.
    testing::FakeSerialDevice& keyer(std::u16string_view devicePath = Com1) {
        return port_.addDevice(devicePath).answersHostOpen(ms(20));
    }

    RunEnd run(const std::optional<PinnedPort>& pinned = std::nullopt) {
        return runLifecycle({port_, codePage_, window_, settings_, clock_}, pinned);
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> shown;
        for (const std::string& entry : log_.entries()) {
            for (const std::string prefix : {"window.open ", "window.setTitle "}) {
                if (entry.starts_with(prefix)) shown.push_back(entry.substr(prefix.size()));
            }
        }
        return shown;
    }

    // The log from the first entry equal to `first` on.
    std::vector<std::string> entriesFrom(const std::string& first) const {
        const std::vector<std::string>& entries = log_.entries();
        return {std::find(entries.begin(), entries.end(), first), entries.end()};
    }

    std::vector<TimedOpen> opensOf(const std::u16string& devicePath) const {
        std::vector<TimedOpen> opens;
        for (const testing::FakeSerialOpen& open : port_.opens()) {
            if (open.devicePath != devicePath) continue;
            opens.emplace_back(std::chrono::duration_cast<microseconds>(open.at - TimePoint{}),
                               open.handle);
        }
        return opens;
    }

    testing::CallLog log_;
    testing::FakeClock clock_{&log_};
    testing::FakeSerialPort port_{&log_, &clock_};
    testing::FakeCodePage codePage_;
    testing::FakeMainWindow window_{&log_, &clock_};
    testing::FakeSettingsFile settings_{&log_};
};

class ReconnectScripts : public Reconnect, public ::testing::WithParamInterface<ReconnectScript> {};

TEST_P(ReconnectScripts, ShowTheLossReopenOnceASecondAndStartTheKeyerAgain) {
    const ReconnectScript& script = GetParam();
    if (script.device) {
        script.device(keyer(script.devicePath));
        keyer(u"\\\\.\\COM2");  // never opened where COM1 or a pinned port was found
    }
    window_.timedEvents = {script.touches.begin(), script.touches.end()};

    EXPECT_EQ(run(script.pinned), RunEnd::Closed);

    EXPECT_THAT(titles(), ElementsAreArray(script.titles));
    if (script.device) {
        EXPECT_THAT(opensOf(script.devicePath), ElementsAreArray(script.opens));
        EXPECT_THAT(opensOf(u"\\\\.\\COM2"), IsEmpty());
    } else {
        EXPECT_EQ(port_.openAttempts().size(), 256u) << "the probe's, and no more";
    }
    EXPECT_THAT(port_.timedLine(), ElementsAreArray(script.writes));
    EXPECT_THAT(port_.openHandles(), IsEmpty());
    EXPECT_THAT(window_.watched(), IsEmpty());
    EXPECT_THAT(window_.watchedHandles(), IsEmpty());
    EXPECT_THAT(port_.misuses(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Losses, ReconnectScripts, ::testing::ValuesIn(Scripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reconnect, WhileDisconnectedTheLoopWakesOnlyToReopenOnceASecondAndIdlesAfter) {
    keyer().watchableAs(PortDescriptor).goesAwayAt(ms(100)).comesBackAt(ms(2'500));
    window_.timedEvents = {{ms(4'000), CloseEvent}};

    run();

    // Each search looks at the system afresh: the probe's, then each reopen's.
    EXPECT_EQ(port_.searches(), 4);
    const std::vector<std::string>& entries = log_.entries();
    const auto lost = std::find(entries.begin(), entries.end(), "serial.read 2 -> line gone");
    const auto back = std::find(entries.begin(), entries.end(), "serial.open \\\\.\\COM1 -> 3");
    ASSERT_LT(lost, back);
    EXPECT_THAT(
        std::vector<std::string>(lost, back + 1),
        ElementsAre("serial.read 2 -> line gone", "window.unwatchReadable 7", "serial.close 2",
                    "window.setTitle Pelorin-Tastatur (COM1 getrennt)",
                    "window.waitEvent -> time-out (Ignored)", "serial.open \\\\.\\COM1 -> refused",
                    "window.waitEvent -> time-out (Ignored)", "serial.open \\\\.\\COM1 -> refused",
                    "window.waitEvent -> time-out (Ignored)", "serial.open \\\\.\\COM1 -> 3"));
    // Connected and idle again: the wait has no time-out until the Close.
    EXPECT_THAT(std::vector<std::string>(back, entries.end()), Contains("window.watchReadable 7"));
    const auto idle = std::find(back, entries.end(), "serial.write 3 [02 0C] -> 2");
    ASSERT_NE(idle, entries.end());
    EXPECT_EQ(*(idle + 1), "window.waitEvent -> Close");
}

TEST_F(Reconnect, OnceHostModeIsLeftWhileDisconnectedNothingIsOpenedOrWritten) {
    keyer().watchableAs(PortDescriptor).goesAwayAt(ms(100)).comesBackAt(ms(1'500));
    // The session ends at 500 ms (Windows may let the process live on); a key after it.
    window_.sessionEndsAt = ms(500);
    window_.timedEvents = {{ms(3'000), clickEvent(12)}, {ms(4'000), CloseEvent}};

    run();

    EXPECT_THAT(opensOf(Com1), ElementsAre(TimedOpen{ms(0), 1}, TimedOpen{ms(0), 2}));
    EXPECT_THAT(port_.timedLine(), ElementsAreArray(startup(ms(0), 12)));
    EXPECT_THAT(titles(), Each(StartsWith("Pelorin-Tastatur (COM1")));
    EXPECT_EQ(window_.title(), u"Pelorin-Tastatur (COM1 getrennt)");
    EXPECT_THAT(log_.entries(), Not(Contains("serial.write 2 [00 03] -> 2")));
}

// The session on its own, over the same fakes.
class SessionEnd : public Reconnect {};

TEST_F(SessionEnd, WaitsNoLongerThan200MsForALineStillBusyPastThem) {
    keyer().watchableAs(PortDescriptor);
    KeyerLink link(port_);
    // A line so slow that host close alone takes 300 ms to carry.
    KeyerPumpTiming slowLine = KeyerTiming;
    slowLine.byteTime = ms(150);
    KeyerSession session(link, codePage_, window_, clock_, link.connectKeyer(), {}, slowLine);
    session.start();
    session.run();

    const TimePoint left = clock_.now();
    session.leaveHostMode();

    EXPECT_EQ(clock_.now(), left + HostCloseWait);
    EXPECT_THAT(entriesFrom("serial.write 2 [00 03] -> 2"),
                ElementsAre("serial.write 2 [00 03] -> 2", "clock.sleep 200000us",
                            "window.unwatchReadable 7", "serial.close 2"));
}

// Why a port did not open again is told once for each change of the reason; what the
// connect's own report told counts as told.
struct RefusalScript {
    const char* name;
    std::u16string devicePath;
    std::optional<PinnedPort> pinned;
    std::function<void(testing::FakeSerialDevice&)> device;
    std::vector<std::pair<microseconds, PortNote>> told;
};

void PrintTo(const RefusalScript& script, std::ostream* out) { *out << script.name; }

const OpenOutcome Gone{.verdict = OpenVerdict::Missing, .device = "/dev/ttyUSB7"};

const RefusalScript RefusalScripts[] = {
    {"APinnedPortHeldThenUnplugged",
     Usb7,
     PinnedPort{Usb7, Usb7},
     // Refused as held at 0 (the connect's report) and 1 s, as missing at 2 s; opens at 3 s.
     [](testing::FakeSerialDevice& d) {
         d.opensOnly(0).goesAwayAt(ms(1'500)).comesBackAt(ms(2'500));
     },
     {{ms(2'000), PortNote{Usb7, Gone}}}},
    {"ALostPortRefusedThreeTimesOver",
     Com1,
     std::nullopt,
     [](testing::FakeSerialDevice& d) {
         d.watchableAs(PortDescriptor).goesAwayAt(ms(200)).comesBackAt(ms(3'500));
     },
     {{ms(1'200), PortNote{u"COM1", {.verdict = OpenVerdict::Missing, .device = "\\\\.\\COM1"}}}}},
    {"APortThatOpensAtOnceTellsNothing",
     Com1,
     std::nullopt,
     [](testing::FakeSerialDevice& d) {
         d.watchableAs(PortDescriptor).goesAwayAt(ms(200)).comesBackAt(ms(500));
     },
     {}},
};

class RefusedReopens : public Reconnect, public ::testing::WithParamInterface<RefusalScript> {};

TEST_P(RefusedReopens, AreToldOncePerChangeOfReason) {
    const RefusalScript& script = GetParam();
    script.device(keyer(script.devicePath));
    window_.timedEvents = {{ms(5'000), CloseEvent}};
    std::vector<std::pair<microseconds, PortNote>> told;

    runLifecycle({port_,
                  codePage_,
                  window_,
                  settings_,
                  clock_,
                  {},
                  [this, &told](const PortNote& note) {
                      told.emplace_back(
                          std::chrono::duration_cast<microseconds>(clock_.now() - TimePoint{}),
                          note);
                  }},
                 script.pinned);

    ASSERT_EQ(told.size(), script.told.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(told[i].first, script.told[i].first);
        EXPECT_EQ(encodeUtf8(told[i].second.portName), encodeUtf8(script.told[i].second.portName));
        EXPECT_EQ(told[i].second.outcome, script.told[i].second.outcome);
    }
}

INSTANTIATE_TEST_SUITE_P(Reasons, RefusedReopens, ::testing::ValuesIn(RefusalScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelorin
