#include "app/lifecycle.h"

#include "keyer/keyer_link.h"
#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_main_window.h"
#include "tests/fakes/fake_serial_port.h"
#include "tests/fakes/fake_settings_file.h"
#include "text/utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

using Bytes = std::vector<std::uint8_t>;

// One run of the program over fakes of the three platform seams, all logging into one log.
class Lifecycle : public ::testing::Test {
protected:
    RunEnd run(const std::optional<PinnedPort>& pinnedPort = std::nullopt) {
        return runLifecycle({port_, window_, settings_}, pinnedPort);
    }

    // The log from the first entry equal to `first` on.
    std::vector<std::string> entriesFrom(const std::string& first) const {
        const std::vector<std::string>& entries = log_.entries();
        return {std::find(entries.begin(), entries.end(), first), entries.end()};
    }

    testing::CallLog log_;
    testing::FakeSerialPort port_{&log_};
    testing::FakeMainWindow window_{&log_};
    testing::FakeSettingsFile settings_{&log_};
};

TEST_F(Lifecycle, StartsUpRunsAndShutsDownInItsOrder) {
    port_.addPort(u"COM1");
    window_.events = {IgnoredEvent, clickEvent(12), clickEvent(47), clickEvent(51), CloseEvent};

    EXPECT_EQ(run(), RunEnd::Closed);

    EXPECT_THAT(log_.entries(),
                ElementsAreArray(std::vector<std::string>{
                    // The probe finds COM1 and opens it once more.
                    "serial.open \\\\.\\COM1 -> 1",
                    "serial.queues 1 128/128",
                    "serial.line 1 baud=1200 check=1 parity=0 data=8 stop=2 cts=0 rts=0",
                    "serial.timeouts 1 100/10",
                    "serial.close 1",
                    "serial.open \\\\.\\COM1 -> 2",
                    "serial.queues 2 128/128",
                    "serial.line 2 baud=1200 check=1 parity=0 data=8 stop=2 cts=0 rts=0",
                    "serial.timeouts 2 100/10",
                    // Host mode, before the window exists.
                    "serial.write 2 [00] -> 1",
                    "serial.write 2 [02] -> 1",
                    "serial.write 2 [0E] -> 1",
                    "serial.write 2 [12] -> 1",
                    "serial.write 2 [09] -> 1",
                    "serial.write 2 [0C] -> 1",
                    "serial.write 2 [02] -> 1",
                    "serial.write 2 [0C] -> 1",
                    "window.open Pelorin-Tastatur (COM1)",
                    "window.loadKeyFont",
                    "window.createKeys 51",
                    // A first start: the settings file is created, written and closed at once.
                    "settings.openForReading failed",
                    "settings.createNew ok",
                    "settings.write 16 ok",
                    "settings.close",
                    "window.waitEvent -> Ignored",
                    "window.waitEvent -> Click 12",
                    "serial.write 2 [51] -> 1",
                    "window.waitEvent -> Click 47",
                    "window.setKeyLabel 48 14",
                    "serial.write 2 [02] -> 1",
                    "serial.write 2 [0E] -> 1",
                    "window.waitEvent -> Click 51",
                    "serial.write 2 [4D 31] -> 2",
                    "window.waitEvent -> Close",
                    // HostClose while the window is still open, then the port, then the window.
                    "serial.write 2 [00] -> 1",
                    "serial.write 2 [03] -> 1",
                    "serial.close 2",
                    "window.destroy",
                }));
    EXPECT_EQ(settings_.content, "M1\r\nM2\r\nM3\r\nM4\r\n");
    EXPECT_FALSE(settings_.isOpen());
    EXPECT_THAT(port_.openHandles(), IsEmpty());
}

TEST_F(Lifecycle, ACloseEndsTheLoopAndWhatIsQueuedBehindItIsNeverHandled) {
    port_.addPort(u"COM1");
    window_.events = {clickEvent(12), CloseEvent, clickEvent(13), clickEvent(47), CloseEvent};

    EXPECT_EQ(run(), RunEnd::Closed);

    EXPECT_EQ(window_.waitCount(), 2);
    EXPECT_THAT(window_.events, ElementsAre(clickEvent(13), clickEvent(47), CloseEvent));
    EXPECT_THAT(port_.line(), ElementsAreArray(Bytes{0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, 0x0C,
                                                     0x51, 0x00, 0x03}));
    EXPECT_THAT(window_.relabels(SpeedDisplayKey), IsEmpty());
}

TEST_F(Lifecycle, MemoryKeysSendTheLinesOfTheSettingsFile) {
    port_.addPort(u"COM1");
    settings_.content = "CQ CQ\r\n\r\n73\r\n";
    window_.events = {clickEvent(51), clickEvent(52), clickEvent(53), clickEvent(54), CloseEvent};

    run();

    Bytes expected{0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, 0x0C};
    for (const std::string_view text : {"CQ CQ", "M2", "73", "M4"}) {
        expected.insert(expected.end(), text.begin(), text.end());
    }
    expected.insert(expected.end(), {0x00, 0x03});
    EXPECT_THAT(port_.line(), ElementsAreArray(expected));
    EXPECT_THAT(log_.entries(), Not(Contains(StartsWith("settings.createNew"))));
    EXPECT_EQ(settings_.content, "CQ CQ\r\n\r\n73\r\n");
}

// Runs in which no connection is open: no port at all, or a port whose reopen failed.
struct NoConnectionCase {
    const char* name;
    bool portReopenFails;
    std::u16string title;
};

void PrintTo(const NoConnectionCase& c, std::ostream* out) { *out << c.name; }

class WithoutConnection : public Lifecycle,
                          public ::testing::WithParamInterface<NoConnectionCase> {};

TEST_P(WithoutConnection, EveryKeyWorksButNothingIsWritten) {
    if (GetParam().portReopenFails) port_.addPort(u"COM3").opensOnly(1);
    window_.events = {clickEvent(12), clickEvent(47), clickEvent(47), clickEvent(49),
                      clickEvent(46), clickEvent(51), clickEvent(48), CloseEvent};

    EXPECT_EQ(run(), RunEnd::Closed);

    EXPECT_EQ(window_.title(), GetParam().title);
    EXPECT_THAT(port_.writes(), IsEmpty());
    EXPECT_THAT(window_.relabels(SpeedDisplayKey), ElementsAre(u"14", u"16", u"14", u"12"));
    EXPECT_THAT(port_.openHandles(), IsEmpty());
    EXPECT_THAT(log_.entries(), Contains("window.destroy"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WithoutConnection,
    ::testing::Values(NoConnectionCase{"NoPort", false,
                                       u"Pelorin-Tastatur (COM-Port nicht gefunden)"},
                      NoConnectionCase{"ReopenFailed", true, u"Pelorin-Tastatur (COM3)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, WithoutPortTheWholeProbeRunsBeforeTheWindowOpens) {
    window_.events = {CloseEvent};

    run();

    const std::vector<std::string>& entries = log_.entries();
    const auto windowOpen = std::find(entries.begin(), entries.end(),
                                      "window.open Pelorin-Tastatur (COM-Port nicht gefunden)");
    ASSERT_NE(windowOpen, entries.end());
    EXPECT_EQ(port_.openAttempts().size(), 256u);
    EXPECT_EQ(std::count_if(windowOpen, entries.end(),
                            [](const std::string& e) { return e.rfind("serial.", 0) == 0; }),
              0);
}

TEST_F(Lifecycle, AWindowThatCannotBeCreatedEndsTheRunAndTheKeyerStillLeavesHostMode) {
    port_.addPort(u"COM1");
    window_.openFails = true;
    window_.events = {clickEvent(12), CloseEvent};

    EXPECT_EQ(run(), RunEnd::Closed);

    EXPECT_EQ(window_.waitCount(), 0);
    const std::vector<std::string>& entries = log_.entries();
    const auto afterOpen =
        std::find(entries.begin(), entries.end(), "window.open Pelorin-Tastatur (COM1) -> failed");
    ASSERT_NE(afterOpen, entries.end());
    EXPECT_THAT(std::vector<std::string>(afterOpen + 1, entries.end()),
                ElementsAreArray(std::vector<std::string>{
                    "window.loadKeyFont",
                    "window.createKeys 51",
                    "settings.openForReading failed",
                    "settings.createNew ok",
                    "settings.write 16 ok",
                    "settings.close",
                    "serial.write 2 [00] -> 1",
                    "serial.write 2 [03] -> 1",
                    "serial.close 2",
                    "window.destroy",
                }));
}

TEST_F(Lifecycle, TheEntryPointIsToldHowTheConnectWentBeforeAnythingIsSent) {
    port_.addPort(u"COM2");
    window_.events = {CloseEvent};
    std::optional<ConnectResult> told;

    runLifecycle({port_, window_, settings_, [this, &told](const ConnectResult& result) {
                      log_.add("connected " + encodeUtf8(result.portName));
                      told = result;
                  }});

    ASSERT_TRUE(told);
    EXPECT_TRUE(told->found);
    EXPECT_THAT(told->notes, ::testing::SizeIs(1)) << "COM1, which has no device";
    EXPECT_THAT(entriesFrom("connected COM2"),
                Contains("serial.write 2 [00] -> 1"));  // the host open comes after it
}

// --- a pinned port ---------------------------------------------------------------------------

TEST_F(Lifecycle, APinnedPortIsTheOnlyOneOpenedAndTheKeyerGoesIntoHostModeOnIt) {
    port_.addPort(u"COM1");
    port_.addPort(u"COM4");
    window_.events = {clickEvent(12), CloseEvent};

    EXPECT_EQ(run(PinnedPort{u"COM4", u"\\\\.\\COM4"}), RunEnd::Closed);

    EXPECT_THAT(port_.openAttempts(), ElementsAre(u"\\\\.\\COM4"));
    EXPECT_EQ(window_.title(), u"Pelorin-Tastatur (COM4)");
    EXPECT_THAT(port_.line(), ElementsAreArray(Bytes{0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, 0x0C,
                                                     0x51, 0x00, 0x03}));
    EXPECT_THAT(port_.openHandles(), IsEmpty());
}

TEST_F(Lifecycle, APinnedPortThatDoesNotOpenLeavesTheOthersAloneAndTheTitleSaysSo) {
    port_.addPort(u"COM1");
    window_.events = {clickEvent(12), CloseEvent};

    EXPECT_EQ(run(PinnedPort{u"/dev/ttyUSB7", u"/dev/ttyUSB7"}), RunEnd::Closed);

    EXPECT_THAT(port_.openAttempts(), ElementsAre(u"/dev/ttyUSB7"));
    EXPECT_EQ(window_.title(), u"Pelorin-Tastatur (COM-Port nicht gefunden)");
    EXPECT_THAT(port_.writes(), IsEmpty());
}

// --- the ends of a run besides a close ------------------------------------------------------

TEST_F(Lifecycle, AtTheEndOfTheSessionTheKeyerLeavesHostModeBeforeTheWindowAnswers) {
    port_.addPort(u"COM1");
    window_.events = {clickEvent(12), clickEvent(13), CloseEvent};
    window_.sessionEndsAtWait = 2;

    EXPECT_EQ(run(), RunEnd::Closed);

    EXPECT_THAT(entriesFrom("window.waitEvent -> Click 12"),
                ElementsAreArray(std::vector<std::string>{
                    "window.waitEvent -> Click 12",
                    "serial.write 2 [51] -> 1",
                    // Inside the window's answer to the session's end.
                    "window.waitEvent -> session end (Ignored)",
                    "serial.write 2 [00] -> 1",
                    "serial.write 2 [03] -> 1",
                    "serial.close 2",
                    // Should the process live on, nothing more is sent.
                    "window.waitEvent -> Click 13",
                    "window.waitEvent -> Close",
                    "window.destroy",
                }));
    EXPECT_FALSE(window_.hasSessionEndAction()) << "the action would outlive the link";
}

TEST_F(Lifecycle, TheSessionEndingWithoutAPortSendsNothing) {
    window_.events = {CloseEvent};
    window_.sessionEndsAtWait = 1;

    EXPECT_EQ(run(), RunEnd::Closed);

    EXPECT_THAT(port_.writes(), IsEmpty());
    EXPECT_THAT(log_.entries(), Contains("window.destroy"));
}

TEST_F(Lifecycle, WhenTheDisplayIsLostTheKeyerLeavesHostModeAndNoWindowIsDestroyed) {
    port_.addPort(u"COM1");
    window_.events = {clickEvent(12), DisplayLostEvent, clickEvent(13), CloseEvent};

    EXPECT_EQ(run(), RunEnd::DisplayLost);

    EXPECT_THAT(entriesFrom("window.waitEvent -> Click 12"),
                ElementsAreArray(std::vector<std::string>{
                    "window.waitEvent -> Click 12",
                    "serial.write 2 [51] -> 1",
                    "window.waitEvent -> DisplayLost",
                    "serial.write 2 [00] -> 1",
                    "serial.write 2 [03] -> 1",
                    "serial.close 2",
                }));
    EXPECT_THAT(window_.events, ElementsAre(clickEvent(13), CloseEvent));
}

}  // namespace
}  // namespace pelorin
