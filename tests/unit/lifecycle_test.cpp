/*
 * Runs the whole program through runLifecycle against fakes of the serial port, window, settings
 * file, folder watch and clock, then judges the run by the log they share, the bytes on the line
 * and what is left open. A test first sets up the port, the file and the window's events, and then
 * starts the run, which comes back when the loop has ended. Time comes from the fake clock, so the
 * microsecond figures in the log are exact. Many expectations list a stretch of the log entry for
 * entry, so an added, dropped or reordered call on a fake makes them fail.
 */
#include "app/lifecycle.h"

#include "keyer/keyer_link.h"
#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_code_page.h"
#include "tests/fakes/fake_main_window.h"
#include "tests/fakes/fake_serial_port.h"
#include "tests/fakes/fake_settings_file.h"
#include "tests/fakes/fake_settings_watch.h"
#include "tests/unit/host_bytes.h"
#include "text/utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

using namespace testing::host_bytes;

// Joins the parts in the order given, so an expected line can mix named sequences with literal
// bytes: concat({Startup, {0x51}, HostClose}) is the start-up, one Q and the host close.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Shows up in the log as "window.watchReadable 7". It must differ from the settings watch's
// descriptor, or the two could not be told apart in the log or in readableAt.
constexpr int PortDescriptor = 7;

// One run of the program over fakes of the platform seams, on one fake clock, all logging
// into one log. The window wakes when the port's descriptor (where it has one) has bytes.
class Lifecycle : public ::testing::Test {
protected:
    // The window fake asks this callback when a descriptor will next have bytes. It looks at port_
    // at the time of the call, so a device that a test adds after construction is still seen.
    Lifecycle() {
        window_.readableAt = [this](int descriptor) { return port_.nextReadable(descriptor); };
    }

    // Without a pinned port the run probes for one. Neither a settings watch nor a callback is
    // passed here; tests that need a callback call runLifecycle themselves.
    RunEnd run(const std::optional<PinnedPort>& pinnedPort = std::nullopt) {
        return runLifecycle({port_, codePage_, window_, settings_, clock_}, pinnedPort);
    }

    // A keyer on the port that answers host open 20 ms after it, on a watched descriptor.
    testing::FakeSerialDevice& keyer(std::u16string_view portName = u"COM1") {
        return port_.addPort(portName)
            .answersHostOpen(microseconds(20'000))
            .watchableAs(PortDescriptor);
    }

    // The log from the first entry equal to `first` on.
    std::vector<std::string> entriesFrom(const std::string& first) const {
        // The match is on the whole entry, not a prefix. If the entry is missing the result is
        // empty, so tests that cut off the first few entries check the size first to keep their
        // iterators in range.
        const std::vector<std::string>& entries = log_.entries();
        return {std::find(entries.begin(), entries.end(), first), entries.end()};
    }

    // The log and the clock come before the fakes that hold pointers to them: members are
    // constructed in this order and destroyed in reverse, so the pointers stay valid for as long
    // as those fakes live.
    testing::CallLog log_;
    testing::FakeClock clock_{&log_};
    testing::FakeSerialPort port_{&log_, &clock_};
    testing::FakeCodePage codePage_;
    testing::FakeMainWindow window_{&log_, &clock_};
    testing::FakeSettingsFile settings_{&log_};
};

// One click of each kind: 12 sends a letter (0x51, Q), 47 raises the speed from 12 to 14 (0x0E in
// the bytes 02 0E) and relabels key 48, and 51 sends the first memory text, M1, as two writes of
// one byte. The clicks lie 100 ms apart, so the line is idle again before the next one comes.
TEST_F(Lifecycle, StartsUpRunsAndShutsDownInItsOrder) {
    keyer();
    window_.timedEvents = {{milliseconds(100), clickEvent(12)},
                           {milliseconds(200), clickEvent(47)},
                           {milliseconds(300), clickEvent(51)},
                           {milliseconds(400), CloseEvent}};

    EXPECT_EQ(run(), RunEnd::Closed);

    // The complete log, from the first open to the window's end. Handle 1 belongs to the probe and
    // handle 2 to the connection that stays. The final sleep is two byte times: 8 data bits, 2
    // stop bits and a start bit make 11 bits, which at 1200 baud take 9167 us, and host close has
    // two bytes, hence 18334 us.
    EXPECT_THAT(log_.entries(),
                ElementsAreArray(std::vector<std::string>{
                    // The probe finds COM1 and opens it once more.
                    "serial.open \\\\.\\COM1 -> 1",
                    "serial.queues 1 128/128",
                    "serial.line 1 baud=1200 check=1 parity=0 data=8 stop=2 cts=0 rts=0",
                    "serial.timeouts 1 100/10",
                    "serial.discard 1",
                    "serial.close 1",
                    "serial.open \\\\.\\COM1 -> 2",
                    "serial.queues 2 128/128",
                    "serial.line 2 baud=1200 check=1 parity=0 data=8 stop=2 cts=0 rts=0",
                    "serial.timeouts 2 100/10",
                    "serial.discard 2",
                    // Host open before the window exists; the window does not wait for its
                    // answer.
                    "window.watchReadable 7",
                    "serial.write 2 [00 02] -> 2",
                    "window.open Pelorin-Tastatur (COM1)",
                    "window.loadKeyFont",
                    "window.createKeys 51",
                    // A first start: the settings file is created, written and closed at once.
                    "settings.openForReading failed",
                    "settings.createNew ok",
                    "settings.write 16 ok",
                    "settings.close",
                    // The answer, and the rest of the start-up at the line's pace.
                    "window.waitEvent -> readable (Ignored)",
                    "serial.read 2 -> [17]",
                    "serial.write 2 [0E 12] -> 2",
                    "window.waitEvent -> time-out (Ignored)",
                    "serial.write 2 [09 0C] -> 2",
                    "window.waitEvent -> time-out (Ignored)",
                    "serial.write 2 [02 0C] -> 2",
                    // Idle: the next wait has no time-out.
                    "window.waitEvent -> Click 12",
                    "serial.write 2 [51] -> 1",
                    "window.waitEvent -> Click 47",
                    "window.setKeyLabel 48 14",
                    "serial.write 2 [02 0E] -> 2",
                    "window.waitEvent -> Click 51",
                    "serial.write 2 [4D] -> 1",
                    "serial.write 2 [31] -> 1",
                    "window.waitEvent -> Close",
                    // Host close while the window is still open, until it has left the line;
                    // then the port, then the window.
                    "serial.write 2 [00 03] -> 2",
                    "clock.sleep 18334us",
                    "window.unwatchReadable 7",
                    "serial.close 2",
                    "window.destroy",
                }));
    // Four default lines of four bytes each, the 16 bytes of the one settings.write above.
    EXPECT_EQ(settings_.content, "M1\r\nM2\r\nM3\r\nM4\r\n");
    EXPECT_FALSE(settings_.isOpen());
    // Every handle has to be given back, the probe's as well as the connection's.
    EXPECT_THAT(port_.openHandles(), IsEmpty());
    EXPECT_THAT(window_.watched(), IsEmpty());
}

// The window takes longer to make than the keyer to answer: an answer that has come by the
// window's open is taken then, not once the loop waits.
TEST_F(Lifecycle, AnAnswerThatCameWhileTheWindowOpenedIsTakenRightAfterIt) {
    keyer();
    // 25 ms is longer than the 20 ms the keyer takes to answer, so the byte is already there when
    // the window's open returns. The read and the next start-up bytes must then stand before
    // window.loadKeyFont.
    window_.openTakes = milliseconds(25);
    window_.timedEvents = {{milliseconds(400), CloseEvent}};

    run();

    const std::vector<std::string> opened = entriesFrom("window.open Pelorin-Tastatur (COM1)");
    ASSERT_GE(opened.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(opened.begin(), opened.begin() + 4),
                ElementsAre("window.open Pelorin-Tastatur (COM1)", "serial.read 2 -> [17]",
                            "serial.write 2 [0E 12] -> 2", "window.loadKeyFont"));
}

TEST_F(Lifecycle, ACloseEndsTheLoopAndWhatIsQueuedBehindItIsNeverHandled) {
    keyer();
    window_.timedEvents = {{milliseconds(100), clickEvent(12)},
                           {milliseconds(200), CloseEvent},
                           {milliseconds(300), clickEvent(13)},
                           {milliseconds(400), clickEvent(47)},
                           {milliseconds(500), CloseEvent}};

    EXPECT_EQ(run(), RunEnd::Closed);

    // The click at 100 ms and the first close were handed out; the three events behind them still
    // lie in the queue.
    EXPECT_EQ(window_.timedEvents.size(), 3u);
    EXPECT_THAT(port_.line(), ElementsAreArray(concat({Startup, {0x51}, HostClose})));
    // The click on 47 would have changed the speed label, so an empty list shows it was not
    // handled even in part.
    EXPECT_THAT(window_.relabels(SpeedDisplayKey), IsEmpty());
}

// A text of 300 bytes needs about 2.7 s on the line, yet the close comes 100 ms after the click
// that starts it, so most of it is still waiting then.
TEST_F(Lifecycle, TheShutdownDropsTheTextStillWaitingAndWaitsAtMost200Ms) {
    keyer();
    settings_.content = std::string(300, 'E') + "\r\n";
    window_.timedEvents = {{milliseconds(100), clickEvent(51)}, {milliseconds(200), CloseEvent}};

    run();

    // 100 ms of the line: two bytes at once, then one every 9167 us.
    const Bytes line = port_.line();
    ASSERT_GE(line.size(), Startup.size() + 2);
    // Cuts the start-up off the front and the two host close bytes off the back. The size check
    // before it keeps this range from running backwards when too little was sent.
    const Bytes text(line.begin() + static_cast<std::ptrdiff_t>(Startup.size()), line.end() - 2);
    // Two bytes go at once, and 100 ms hold ten more intervals of 9167 us, which makes 12.
    EXPECT_EQ(text, Bytes(12, 'E'));
    EXPECT_THAT(Bytes(line.end() - 2, line.end()), ElementsAreArray(HostClose));
    // Two bytes still on the line, and host close behind them.
    EXPECT_THAT(entriesFrom("window.waitEvent -> Close"),
                ElementsAre("window.waitEvent -> Close", "serial.write 2 [00 03] -> 2",
                            StartsWith("clock.sleep"), "window.unwatchReadable 7", "serial.close 2",
                            "window.destroy"));
    // The close comes at 200 ms. Two text bytes and two host close bytes may still have to leave
    // the line, so the run has to be over by about 236.7 ms.
    EXPECT_LE(clock_.sinceStart(), milliseconds(200) + 4 * KeyerTiming.byteTime);
}

TEST_F(Lifecycle, MemoryKeysSendTheLinesOfTheSettingsFileInCapitals) {
    keyer();
    settings_.content = "cq cq\r\n\r\n73\r\n";
    window_.timedEvents = {{milliseconds(100), clickEvent(51)},
                           {milliseconds(200), clickEvent(52)},
                           {milliseconds(300), clickEvent(53)},
                           {milliseconds(400), clickEvent(54)},
                           {milliseconds(500), CloseEvent}};

    run();

    Bytes expected = Startup;
    for (const std::string_view text : {"CQ CQ", "M2", "73", "M4"}) {
        expected.insert(expected.end(), text.begin(), text.end());
    }
    expected.insert(expected.end(), HostClose.begin(), HostClose.end());
    EXPECT_THAT(port_.line(), ElementsAreArray(expected));
    // A file that can be read is neither created anew nor rewritten: the empty line and the small
    // letters stay as the user left them, and the capitals exist only in what is sent.
    EXPECT_THAT(log_.entries(), Not(Contains(StartsWith("settings.createNew"))));
    EXPECT_EQ(settings_.content, "cq cq\r\n\r\n73\r\n");
}

// The watch on the settings folder: its descriptor (or handle) wakes the loop as the port's
// descriptor does.
class LifecycleWithSettingsWatch : public Lifecycle {
protected:
    // Replaces the callback set by the base fixture, so it has to pass other descriptors on to the
    // port itself. signalledAt can ignore its handle because the settings watch is the one thing
    // here that is waited on by handle.
    LifecycleWithSettingsWatch() {
        window_.readableAt = [this](int descriptor) {
            return descriptor == SettingsWatchDescriptor ? watch_.nextReadable()
                                                         : port_.nextReadable(descriptor);
        };
        window_.signalledAt = [this](void*) { return watch_.nextReadable(); };
    }

    // Hides the base fixture's run, which passes no watch. It is not virtual, so which of the two
    // a test gets depends on the fixture it names.
    RunEnd run() {
        return runLifecycle({.serialPort = port_,
                             .codePage = codePage_,
                             .window = window_,
                             .settingsFile = settings_,
                             .clock = clock_,
                             .settingsWatch = &watch_});
    }

    // At the time the file holds the bytes (and another program holds it open, or no longer),
    // and the watch tells of the change, or (told false) does not hear of it.
    void editAt(milliseconds at, std::string bytes, bool held = false, bool told = true) {
        // Without a change to report, the file still changes at that time but nothing wakes the
        // loop for it.
        const std::optional<SettingsChange> change =
            told ? std::optional(SettingsChange::FolderChanged) : std::nullopt;
        // The action runs later, in the middle of the run, when the parameters of editAt are long
        // gone; that is why it captures bytes and held by value.
        watch_.timedChanges.push_back({at, change, [this, bytes, held] {
                                           settings_.content = bytes;
                                           settings_.heldByAnother = held;
                                       }});
    }

    // From the first change on to the first click: the tries to read the settings file and
    // the ends of the waits.
    std::vector<std::string> triesAndWaits() const {
        // Reads and closes of the file are left out, so a test sees just the rhythm of tries and
        // waits. The first click is kept as the last entry, and the result is empty if the watch
        // never reported a change.
        std::vector<std::string> found;
        for (const std::string& entry : entriesFrom("watch.takeChanges -> FolderChanged")) {
            if (entry.starts_with("settings.openForReading") ||
                entry.starts_with("window.waitEvent")) {
                found.push_back(entry);
            }
            if (entry.starts_with("window.waitEvent -> Click")) break;
        }
        return found;
    }

    // Not 7, which is the port's, so that the log and readableAt can tell the two apart.
    static constexpr int SettingsWatchDescriptor = 9;
    testing::FakeSettingsWatch watch_{&log_, &clock_};
};

// The same key is clicked on both sides of the edit at 200 ms: at 100 ms it sends the old text CQ,
// at 300 ms the new QRZ?.
TEST_F(LifecycleWithSettingsWatch, AnEditedFilesNewTextIsSentWithoutARestart) {
    keyer();
    settings_.content = "CQ\r\n";
    editAt(milliseconds(200), "QRZ?\r\n");
    window_.timedEvents = {{milliseconds(100), clickEvent(51)},
                           {milliseconds(300), clickEvent(51)},
                           {milliseconds(400), CloseEvent}};

    run();

    EXPECT_THAT(port_.line(),
                ElementsAreArray(concat({Startup, {'C', 'Q', 'Q', 'R', 'Z', '?'}, HostClose})));
    // Watched once the texts are loaded, and no longer once the keyer has left host mode.
    const std::vector<std::string> loaded = entriesFrom("window.createKeys 51");
    ASSERT_GE(loaded.size(), 6u);
    // The four bytes read are "CQ\r\n", and the read of 0 marks the end of the file.
    EXPECT_THAT(
        std::vector(loaded.begin(), loaded.begin() + 6),
        ElementsAre("window.createKeys 51", "settings.openForReading ok", "settings.read 4096 -> 4",
                    "settings.read 4096 -> 0", "settings.close", "window.watchReadable 9"));
    // The file opens at the first try, so no timer is set and the next wait ends with the click,
    // not with a time-out.
    EXPECT_THAT(triesAndWaits(),
                ElementsAre("settings.openForReading ok", "window.waitEvent -> Click 51"));
    // The keyer is let go first: host close and the port's close come before the settings watch is
    // taken down, and the window goes last, since both watches are registered with it.
    EXPECT_THAT(entriesFrom("window.waitEvent -> Close"),
                ElementsAre("window.waitEvent -> Close", "serial.write 2 [00 03] -> 2",
                            StartsWith("clock.sleep"), "window.unwatchReadable 7", "serial.close 2",
                            "window.unwatchReadable 9", "window.destroy"));
    // A new text is taken over by reading alone; the program must not write to a file the user is
    // editing.
    EXPECT_EQ(settings_.writeCount, 0);
}

// The change is reported at 200 ms while the file is held. The tries fall at 200, 400 and 600 ms;
// the file is free from 450 ms on, so the first two fail and the third reads it, well before the
// click at 900 ms.
TEST_F(LifecycleWithSettingsWatch, AFileHeldByAnotherProgramIsTriedAgainOnTheLoopsTimerUntilRead) {
    keyer();
    settings_.content = "CQ\r\n";
    // As on Win32: a handle to wait on, no descriptor.
    watch_.descriptor.reset();
    watch_.handle = reinterpret_cast<void*>(81);
    editAt(milliseconds(200), "QRZ?\r\n", /*held=*/true);
    // Not told: the release of the file wakes nothing, so only the retry timer can find the new
    // text.
    editAt(milliseconds(450), "QRZ?\r\n", /*held=*/false, /*told=*/false);
    window_.timedEvents = {{milliseconds(900), clickEvent(51)}, {milliseconds(1'000), CloseEvent}};

    run();

    EXPECT_THAT(port_.line(), ElementsAreArray(concat({Startup, {'Q', 'R', 'Z', '?'}, HostClose})));
    // Every 200 ms until it opens; then the loop waits for events alone.
    EXPECT_THAT(
        triesAndWaits(),
        ElementsAre("settings.openForReading failed", "window.waitEvent -> time-out (Ignored)",
                    "settings.openForReading failed", "window.waitEvent -> time-out (Ignored)",
                    "settings.openForReading ok", "window.waitEvent -> Click 51"));
    EXPECT_THAT(log_.entries(), Contains("window.watchSignalled 81"));
    // The handle is unwatched after the port is closed, in the same place as a descriptor would
    // be.
    EXPECT_THAT(entriesFrom("serial.close 2"),
                ElementsAre("serial.close 2", "window.unwatchSignalled 81", "window.destroy"));
}

TEST_F(Lifecycle, ASilentKeyerChangesTheTitleAndAnAnswerLaterChangesItBack) {
    // Set up without keyer(), because this device must not answer host open. Its late byte, 23, is
    // the 0x17 that a prompt answer shows in the log as [17].
    port_.addPort(u"COM1").watchableAs(PortDescriptor).sendsBack(milliseconds(6'000), {23});
    window_.timedEvents = {{milliseconds(100), clickEvent(12)}, {milliseconds(7'000), CloseEvent}};

    run();

    std::vector<std::string> titles;
    for (const std::string& entry : log_.entries()) {
        if (entry.starts_with("window.setTitle")) titles.push_back(entry);
    }
    // Exactly two changes: the repeated host opens during the silence must not set the title
    // again.
    EXPECT_THAT(titles,
                ElementsAre("window.setTitle Pelorin-Tastatur (COM1, Keyer antwortet nicht)",
                            "window.setTitle Pelorin-Tastatur (COM1)"));
    EXPECT_EQ(window_.title(), u"Pelorin-Tastatur (COM1)");
    // Today's bytes in today's order, after four more host opens; and after the late answer
    // the whole start-up once more.
    EXPECT_THAT(
        port_.line(),
        ElementsAreArray(
            concat({HostOpen, HostOpen, HostOpen, HostOpen, Startup, {0x51}, Startup, HostClose})));
}

TEST_F(Lifecycle, WithoutADescriptorTheLoopPollsOnlyWhileItWaitsForTheKeyer) {
    // No watchableAs here, so the window has nothing to wake it when the keyer answers, and the
    // loop has to look at the port by itself.
    port_.addPort(u"COM1").answersHostOpen(microseconds(20'000));
    window_.timedEvents = {{milliseconds(500), CloseEvent}};

    run();

    EXPECT_THAT(log_.entries(), Not(Contains(StartsWith("window.watchReadable"))));
    // Polls until the answer and the start-up are through; then waits without a time-out.
    const std::vector<std::string> idle = entriesFrom("serial.write 2 [02 0C] -> 2");
    // The list starts at the last start-up bytes and goes straight to the close. A time-out entry
    // between them would mean that the loop still polls while idle.
    EXPECT_THAT(idle, ElementsAre("serial.write 2 [02 0C] -> 2", "window.waitEvent -> Close",
                                  "serial.write 2 [00 03] -> 2", StartsWith("clock.sleep"),
                                  "serial.close 2", "window.destroy"));
    EXPECT_THAT(port_.line(), ElementsAreArray(concat({Startup, HostClose})));
}

TEST_F(Lifecycle, ALineThatGoesAwayIsUnwatchedAndClosedOnceAndTheTitleSaysSo) {
    // The port vanishes between the two clicks. The watched descriptor wakes the loop, and the
    // read that follows finds the line gone.
    keyer().goesAwayAt(milliseconds(200));
    window_.timedEvents = {{milliseconds(100), clickEvent(12)},
                           {milliseconds(300), clickEvent(13)},
                           {milliseconds(400), CloseEvent}};

    EXPECT_EQ(run(), RunEnd::Closed);

    EXPECT_THAT(entriesFrom("window.waitEvent -> readable (Ignored)"),
                Contains("serial.read 2 -> line gone"));
    // After the loss the click on 13 is still taken from the window but causes no write, and the
    // close sends no host close and does not sleep, as there is no line left to drain.
    EXPECT_THAT(
        entriesFrom("serial.read 2 -> line gone"),
        ElementsAre("serial.read 2 -> line gone", "window.unwatchReadable 7", "serial.close 2",
                    "window.setTitle Pelorin-Tastatur (COM1 getrennt)",
                    "window.waitEvent -> Click 13", "window.waitEvent -> Close", "window.destroy"));
    EXPECT_THAT(port_.line(), ElementsAreArray(concat({Startup, {0x51}})));
}

TEST_F(Lifecycle, ALineGoneAtHostOpenIsUnwatchedAndClosedBeforeTheWindowOpens) {
    // Both opens still succeed; the write of host open is the first call to meet the lost line. By
    // then the descriptor is already watched, so it must be unwatched before the port is closed.
    keyer().goesAwayAt(microseconds(0));
    window_.events = {clickEvent(12), CloseEvent};

    EXPECT_EQ(run(), RunEnd::Closed);

    // No window.setTitle appears: the loss is known before the window exists, so it opens with the
    // right title at once.
    EXPECT_THAT(
        entriesFrom("window.watchReadable 7"),
        ElementsAre("window.watchReadable 7", "serial.write 2 [00 02] -> line gone",
                    "window.unwatchReadable 7", "serial.close 2",
                    "window.open Pelorin-Tastatur (COM1 getrennt)", "window.loadKeyFont",
                    "window.createKeys 51", "settings.openForReading failed",
                    "settings.createNew ok", "settings.write 16 ok", "settings.close",
                    "window.waitEvent -> Click 12", "window.waitEvent -> Close", "window.destroy"));
}

// Runs in which no connection is open: no port at all, or a port whose reopen failed.
struct NoConnectionCase {
    // Becomes part of the test's name, where GoogleTest accepts letters and digits but no spaces.
    const char* name;
    // True for a port that the probe can open but that fails on the second open, which would have
    // become the connection.
    bool portReopenFails;
    std::u16string title;
};

// GoogleTest finds this through the struct's namespace; without it a failure would print the
// parameter as raw bytes.
void PrintTo(const NoConnectionCase& c, std::ostream* out) { *out << c.name; }

class WithoutConnection : public Lifecycle,
                          public ::testing::WithParamInterface<NoConnectionCase> {};

TEST_P(WithoutConnection, EveryKeyWorksButNothingIsWritten) {
    // One open is granted and used up by the probe, so the reopen is refused.
    if (GetParam().portReopenFails) port_.addPort(u"COM3").opensOnly(1);
    window_.events = {clickEvent(12), clickEvent(47), clickEvent(47), clickEvent(49),
                      clickEvent(46), clickEvent(51), clickEvent(48), CloseEvent};

    EXPECT_EQ(run(), RunEnd::Closed);

    EXPECT_EQ(window_.title(), GetParam().title);
    EXPECT_THAT(port_.writes(), IsEmpty());
    // The label follows the speed keys although no speed is sent, in steps of two around the
    // initial 12.
    EXPECT_THAT(window_.relabels(SpeedDisplayKey), ElementsAre(u"14", u"16", u"14", u"12"));
    EXPECT_THAT(port_.openHandles(), IsEmpty());
    EXPECT_THAT(log_.entries(), Contains("window.destroy"));
    // With nothing written there are no bytes to wait for at shutdown.
    EXPECT_THAT(log_.entries(), Not(Contains(StartsWith("clock.sleep"))));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WithoutConnection,
    ::testing::Values(NoConnectionCase{"NoPort", false,
                                       u"Pelorin-Tastatur (COM-Port nicht gefunden)"},
                      NoConnectionCase{"ReopenFailed", true, u"Pelorin-Tastatur (COM3 getrennt)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The worst case for the start: all 256 port names are tried in vain, and the window appears only
// afterwards, with the result already in its title.
TEST_F(Lifecycle, WithoutPortTheWholeProbeRunsBeforeTheWindowOpens) {
    window_.events = {CloseEvent};

    run();

    const std::vector<std::string>& entries = log_.entries();
    const auto windowOpen = std::find(entries.begin(), entries.end(),
                                      "window.open Pelorin-Tastatur (COM-Port nicht gefunden)");
    ASSERT_NE(windowOpen, entries.end());
    EXPECT_EQ(port_.openAttempts().size(), 256u);
    // rfind with position 0 tests for a prefix. Counting from the window's open on proves that no
    // port is touched once the window is there.
    EXPECT_EQ(std::count_if(windowOpen, entries.end(),
                            [](const std::string& e) { return e.rfind("serial.", 0) == 0; }),
              0);
}

TEST_F(Lifecycle, AWindowThatCannotBeCreatedEndsTheRunAndTheKeyerStillLeavesHostMode) {
    // Neither an answer nor a descriptor, so the log has no watch or unwatch entries for this
    // port.
    port_.addPort(u"COM1");
    window_.openFails = true;
    window_.events = {clickEvent(12), CloseEvent};

    // Nothing is told of a window that did not open.
    EXPECT_EQ(runLifecycle({.serialPort = port_,
                            .codePage = codePage_,
                            .window = window_,
                            .settingsFile = settings_,
                            .clock = clock_,
                            .windowShown = [this] { log_.add("shown"); }}),
              RunEnd::Closed);

    // The queued click and close are never fetched: the loop is not entered at all.
    EXPECT_EQ(window_.waitCount(), 0);
    // Keys and settings are still set up after the failed open, but "shown" must not appear. No
    // time has passed since host open, so its two bytes and the two of host close are all still to
    // go: 4 times 9167 us is 36668 us.
    EXPECT_THAT(entriesFrom("window.open Pelorin-Tastatur (COM1) -> failed"),
                ElementsAreArray(std::vector<std::string>{
                    "window.open Pelorin-Tastatur (COM1) -> failed",
                    "window.loadKeyFont",
                    "window.createKeys 51",
                    "settings.openForReading failed",
                    "settings.createNew ok",
                    "settings.write 16 ok",
                    "settings.close",
                    // Behind host open, which is still on the line.
                    "serial.write 2 [00 03] -> 2",
                    "clock.sleep 36668us",
                    "serial.close 2",
                    "window.destroy",
                }));
}

TEST_F(Lifecycle, TheEntryPointIsToldHowTheConnectWentBeforeAnythingIsSent) {
    port_.addPort(u"COM2");
    window_.events = {CloseEvent};
    std::optional<ConnectResult> told;

    runLifecycle(
        {port_, codePage_, window_, settings_, clock_, [this, &told](const ConnectResult& result) {
             // The log holds narrow strings, so the UTF-16 port name is converted first.
             log_.add("connected " + encodeUtf8(result.portName));
             told = result;
         }});

    // Stops the test if the callback was never called, since the lines below dereference told.
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->found);
    EXPECT_THAT(told->notes, ::testing::SizeIs(1)) << "COM1, which has no device";
    EXPECT_THAT(entriesFrom("connected COM2"),
                Contains("serial.write 2 [00 02] -> 2"));  // the host open comes after it
}

TEST_F(Lifecycle, TheEntryPointIsToldOfTheShownWindowBeforeTheKeysAreMade) {
    port_.addPort(u"COM1");
    window_.events = {CloseEvent};

    runLifecycle({.serialPort = port_,
                  .codePage = codePage_,
                  .window = window_,
                  .settingsFile = settings_,
                  .clock = clock_,
                  .windowShown = [this] { log_.add("shown"); }});

    const std::vector<std::string> opening = entriesFrom("window.open Pelorin-Tastatur (COM1)");
    ASSERT_GE(opening.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(opening.begin(), opening.begin() + 3),
                ElementsAre("window.open Pelorin-Tastatur (COM1)", "shown", "window.loadKeyFont"));
    // The stretch above shows when the callback comes; the count shows that it comes once in the
    // whole run.
    EXPECT_EQ(std::count(log_.entries().begin(), log_.entries().end(), "shown"), 1);
}

// --- a pinned port ---------------------------------------------------------------------------

TEST_F(Lifecycle, APinnedPortIsTheOnlyOneOpenedAndTheKeyerGoesIntoHostModeOnIt) {
    // A decoy: a probe would meet COM1 before COM4.
    port_.addPort(u"COM1");
    keyer(u"COM4");
    window_.timedEvents = {{milliseconds(100), clickEvent(12)}, {milliseconds(200), CloseEvent}};

    EXPECT_EQ(run(PinnedPort{u"COM4", u"\\\\.\\COM4"}), RunEnd::Closed);

    // A single attempt in all. A pinned port is not probed first and then reopened, as a port
    // found by the search is.
    EXPECT_THAT(port_.openAttempts(), ElementsAre(u"\\\\.\\COM4"));
    EXPECT_EQ(window_.title(), u"Pelorin-Tastatur (COM4)");
    EXPECT_THAT(port_.line(), ElementsAreArray(concat({Startup, {0x51}, HostClose})));
    EXPECT_THAT(port_.openHandles(), IsEmpty());
}

TEST_F(Lifecycle, APinnedPortThatDoesNotOpenLeavesTheOthersAloneAndTheTitleSaysWhy) {
    // Present and able to open, so the test would notice if the run fell back to searching.
    port_.addPort(u"COM1");
    window_.events = {clickEvent(12), CloseEvent};

    EXPECT_EQ(run(PinnedPort{u"/dev/ttyUSB7", u"/dev/ttyUSB7"}), RunEnd::Closed);

    EXPECT_THAT(port_.openAttempts(), ElementsAre(u"/dev/ttyUSB7"));
    EXPECT_EQ(window_.title(), u"Pelorin-Tastatur (/dev/ttyUSB7: nicht vorhanden)");
    EXPECT_THAT(port_.writes(), IsEmpty());
}

// --- the ends of a run besides a close ------------------------------------------------------

TEST_F(Lifecycle, AtTheEndOfTheSessionTheKeyerLeavesHostModeBeforeTheWindowAnswers) {
    keyer();
    window_.timedEvents = {{milliseconds(100), clickEvent(12)},
                           {milliseconds(200), clickEvent(13)},
                           {milliseconds(300), CloseEvent}};
    // Falls between the two clicks, while the loop is inside waitEvent. The shutdown therefore has
    // to run from within that call, and the later close must not send host close a second time.
    window_.sessionEndsAt = milliseconds(150);

    EXPECT_EQ(run(), RunEnd::Closed);

    EXPECT_THAT(entriesFrom("window.waitEvent -> Click 12"),
                ElementsAreArray(std::vector<std::string>{
                    "window.waitEvent -> Click 12",
                    "serial.write 2 [51] -> 1",
                    // Inside the window's answer to the session's end.
                    "window.waitEvent -> session end (Ignored)",
                    "serial.write 2 [00 03] -> 2",
                    "clock.sleep 18334us",
                    "window.unwatchReadable 7",
                    "serial.close 2",
                    // Should the process live on, nothing more is sent.
                    "window.waitEvent -> Click 13",
                    "window.waitEvent -> Close",
                    "window.destroy",
                }));
    // The window fake outlives the run, while the action refers to things that end with it, so it
    // has to be taken back before runLifecycle returns.
    EXPECT_FALSE(window_.hasSessionEndAction()) << "the action would outlive the keyer";
}

// The session-end action must also cope with a run that has no connection, and the window still
// ends in the usual way at the close.
TEST_F(Lifecycle, TheSessionEndingWithoutAPortSendsNothing) {
    window_.events = {CloseEvent};
    window_.sessionEndsAtWait = 1;

    EXPECT_EQ(run(), RunEnd::Closed);

    EXPECT_THAT(port_.writes(), IsEmpty());
    EXPECT_THAT(log_.entries(), Contains("window.destroy"));
}

TEST_F(Lifecycle, WhenTheDisplayIsLostTheKeyerLeavesHostModeAndNoWindowIsDestroyed) {
    keyer();
    window_.timedEvents = {{milliseconds(100), clickEvent(12)},
                           {milliseconds(200), DisplayLostEvent},
                           {milliseconds(300), clickEvent(13)},
                           {milliseconds(400), CloseEvent}};

    // The different result lets the caller tell this end from a close by the user.
    EXPECT_EQ(run(), RunEnd::DisplayLost);

    // The keyer is released just as after a close, but the list ends at the port: window.destroy
    // must not follow once the display is gone.
    EXPECT_THAT(entriesFrom("window.waitEvent -> Click 12"),
                ElementsAreArray(std::vector<std::string>{
                    "window.waitEvent -> Click 12",
                    "serial.write 2 [51] -> 1",
                    "window.waitEvent -> DisplayLost",
                    "serial.write 2 [00 03] -> 2",
                    "clock.sleep 18334us",
                    "window.unwatchReadable 7",
                    "serial.close 2",
                }));
    // The second click and the close were never fetched, so losing the display ends the loop at
    // once.
    EXPECT_EQ(window_.timedEvents.size(), 2u);
}

}  // namespace
}  // namespace pelorin
