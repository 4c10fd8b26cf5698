// Calling as scripts over the whole event loop on a fake clock: the pointer's presses and what
// the keyer sends back, at their times, against every write to the keyer after the start-up and
// every label and look of the memory keys. One byte takes 9167 us on the line; the keyer's idle
// read at T was sent 9167 us before, and the next call's first byte reaches the keyer the pause
// after that, so it is written at T + pause - 2 x 9167 us.

#include "app/calling.h"

#include "app/lifecycle.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_code_page.h"
#include "tests/fakes/fake_main_window.h"
#include "tests/fakes/fake_serial_port.h"
#include "tests/fakes/fake_settings_file.h"
#include "tests/fakes/fake_settings_watch.h"
#include "text/utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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
using ::testing::ElementsAreArray;
using testing::FakeSerialDevice;
using testing::FakeSerialPort;

constexpr microseconds us(std::int64_t count) { return microseconds(count); }
constexpr microseconds ms(std::int64_t count) { return microseconds(count * 1000); }
constexpr int PortDescriptor = 7;
constexpr KeyId Q = 12;
constexpr KeyId RX = 46;
constexpr KeyId Plus2 = 47;
constexpr KeyId Speed = 48;
constexpr KeyId M1 = 51;
constexpr KeyId M2 = 52;
constexpr std::uint8_t Busy = 0xC4;
constexpr std::uint8_t Idle = 0xC0;
constexpr std::uint8_t BreakIn = 0xC6;

using Event = std::pair<microseconds, WindowEvent>;
using Events = std::vector<Event>;

// A finger down on the key and up again on it: the Click of the release, then the release.
Events touch(KeyId key, microseconds down, microseconds up) {
    return {{down, pointerDownEvent(key)}, {up, clickEvent(key)}, {up, pointerUpEvent(key)}};
}
// Down on the key, and up off it: no Click.
Events slideOff(KeyId key, microseconds down, microseconds up) {
    return {{down, pointerDownEvent(key)}, {up, pointerUpEvent(key)}};
}
// The Space bar on the focused key: a Click alone.
Events spaceBar(KeyId key, microseconds at) { return {{at, clickEvent(key)}}; }

Events join(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string timed(microseconds at, const std::string& what) {
    return std::to_string(at.count()) + " us: " + what;
}
// Text as its characters, a command as its bytes in hex. Text goes out two bytes at once, then
// one every 9167 us.
std::string sent(microseconds at, const std::string& bytes) { return timed(at, bytes); }
std::string label(microseconds at, KeyId key, const std::string& text) {
    return timed(at, "key " + std::to_string(key) + " \"" + text + "\"");
}
std::string look(microseconds at, KeyId key, KeyLook shown) {
    static constexpr const char* Names[] = {"Normal", "Inactive", "Lit", "CallingPause"};
    return timed(at, "key " + std::to_string(key) + " " + Names[static_cast<int>(shown)]);
}

struct Script {
    const char* name;
    std::function<void(FakeSerialPort&)> keyer;
    Events events;
    microseconds closedAt;
    std::vector<std::string> sent;  // every write from writesFrom on, those at one time joined
    std::vector<std::string> labels = {};  // of M1 and M2
    std::vector<std::string> looks = {};   // of M1 and M2; not compared where empty
    std::optional<milliseconds> pause = milliseconds(2000);
    std::optional<microseconds> sessionEndsAt = std::nullopt;
    std::size_t labelFitsCharacters = 4;
    microseconds writesFrom = ms(500);  // after the start-up
    // The memory-texts file written anew at the time, and its folder's change told.
    std::vector<std::pair<microseconds, std::string>> edits = {};
    // Full-screen, with the strip: each change of its calling text (UTF-8).
    bool fullScreen = false;
    std::vector<std::string> strip = {};
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

// A keyer on COM1 that answers host open after 20 ms, on a watched descriptor, and sends the
// statuses at their times.
std::function<void(FakeSerialPort&)> keyerSending(
    std::vector<std::pair<microseconds, std::uint8_t>> statuses) {
    return [statuses](FakeSerialPort& port) {
        FakeSerialDevice& keyer =
            port.addPort(u"COM1").answersHostOpen(ms(20)).watchableAs(PortDescriptor);
        for (const auto& [at, status] : statuses) keyer.sendsBack(at, {status});
    };
}

// M1 held from 1 s calls at 1.8 s; the keyer keys "CQ" until 4.9 s, then each next call until
// 5 s after its first byte.
const std::vector<std::pair<microseconds, std::uint8_t>> KeyingCq = {
    {ms(1'810), Busy}, {ms(4'900), Idle},  {ms(6'890), Busy},
    {ms(9'900), Idle}, {ms(11'890), Busy}, {ms(14'900), Idle}};
const Events HeldM1 = touch(M1, ms(1'000), ms(2'000));

// The labels and looks of the first pause, from the idle at 4.9 s to 6.881666 s.
const std::vector<std::string> FirstPauseLabels = {
    label(ms(4'900), M1, "M1 2"), label(us(5'890'833), M1, "M1 1"), label(us(6'881'666), M1, "M1")};

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text = "<";
    for (const std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%s%02X", text.size() > 1 ? " " : "", byte);
        text += digits;
    }
    return text + ">";
}

class CallingScripts : public ::testing::TestWithParam<Script> {};

TEST_P(CallingScripts, SendLabelAndLightAtTheirTimes) {
    const Script& script = GetParam();
    testing::FakeClock clock;
    FakeSerialPort port(nullptr, &clock);
    testing::FakeMainWindow window(nullptr, &clock);
    testing::FakeSettingsFile settings;
    testing::FakeCodePage codePage;
    settings.content = "CQ\r\nTEST\r\n";
    script.keyer(port);
    testing::FakeSettingsWatch watch(nullptr, &clock);
    for (const auto& [at, bytes] : script.edits) {
        watch.timedChanges.push_back(
            {at, SettingsChange::FolderChanged, [&settings, bytes] { settings.content = bytes; }});
    }
    window.readableAt = [&](int descriptor) {
        return descriptor == *watch.descriptor ? watch.nextReadable()
                                               : port.nextReadable(descriptor);
    };
    window.labelFitsCharacters = script.labelFitsCharacters;
    window.fullScreen = script.fullScreen;
    for (const Event& event : script.events) window.timedEvents.push_back(event);
    window.timedEvents.push_back({script.closedAt, CloseEvent});
    window.sessionEndsAt = script.sessionEndsAt;

    runLifecycle({.serialPort = port,
                  .codePage = codePage,
                  .window = window,
                  .settingsFile = settings,
                  .clock = clock,
                  .settingsWatch = &watch},
                 std::nullopt, script.pause);

    std::vector<std::string> writes;
    std::optional<microseconds> last;
    for (const auto& [at, bytes] : port.timedLine()) {
        if (at < script.writesFrom) continue;
        const bool text = bytes.size() == 1 && bytes.front() >= 0x20;
        const std::string shown = text ? std::string(1, static_cast<char>(bytes.front()))
                                       : hex(bytes);
        if (last == at) {
            writes.back() += shown;
        } else {
            writes.push_back(sent(at, shown));
        }
        last = at;
    }
    EXPECT_THAT(writes, ElementsAreArray(script.sent));

    std::vector<std::string> labels;
    for (const auto& relabel : window.timedLabels()) {
        if (relabel.key == M1 || relabel.key == M2) {
            labels.push_back(label(relabel.at, relabel.key,
                                   std::string(relabel.label.begin(), relabel.label.end())));
        }
    }
    EXPECT_THAT(labels, ElementsAreArray(script.labels));

    std::vector<std::string> strip;
    std::u16string calling;
    for (const auto& shown : window.shownStrips()) {
        if (shown.strip.calling == calling) continue;
        calling = shown.strip.calling;
        strip.push_back(timed(shown.at, encodeUtf8(calling)));
    }
    EXPECT_THAT(strip, ElementsAreArray(script.strip));

    if (script.looks.empty()) return;
    std::vector<std::string> looks;
    for (const auto& shown : window.shownLooks()) {
        if (shown.look.key == M1 || shown.look.key == M2) {
            looks.push_back(look(shown.at, shown.look.key, shown.look.look));
        }
    }
    EXPECT_THAT(looks, ElementsAreArray(script.looks));
}

const Script Scripts[] = {
    {.name = "AMemoryKeyHeldCallsUntilTheEndAndShowsTheSecondsLeftInItsPauses",
     // The release at 2 s sends nothing more. The keyer's idle read at 4.9 s was sent at
     // 4.890833 s; the pause ends 2 s later, when the next first byte reaches the keyer.
     .keyer = keyerSending(KeyingCq),
     .events = HeldM1,
     .closedAt = ms(12'500),
     .sent = {sent(ms(1'800), "CQ"), sent(us(6'881'666), "CQ"), sent(us(11'881'666), "CQ"),
              sent(ms(12'500), "<00 03>")},
     .labels = {label(ms(4'900), M1, "M1 2"), label(us(5'890'833), M1, "M1 1"),
                label(us(6'881'666), M1, "M1"), label(ms(9'900), M1, "M1 2"),
                label(us(10'890'833), M1, "M1 1"), label(us(11'881'666), M1, "M1")},
     .looks = {look(ms(1'800), M1, KeyLook::Lit), look(ms(4'900), M1, KeyLook::CallingPause),
               look(us(6'881'666), M1, KeyLook::Lit), look(ms(9'900), M1, KeyLook::CallingPause),
               look(us(11'881'666), M1, KeyLook::Lit)}},

    {.name = "APauseInTenthsShowsItsSecondsRoundedUpAndTheSecondsAloneWhereTheNameDoesNotFit",
     // 2.5 s from 4.890833 s: "3" until 5.390833 s, "2" until 6.390833 s, "1" until the call.
     .keyer = keyerSending(KeyingCq),
     .events = HeldM1,
     .closedAt = ms(8'000),
     .sent = {sent(ms(1'800), "CQ"), sent(us(7'381'666), "CQ"), sent(ms(8'000), "<00 03>")},
     .labels = {label(ms(4'900), M1, "3"), label(us(5'390'833), M1, "2"),
                label(us(6'390'833), M1, "1"), label(us(7'381'666), M1, "M1")},
     .pause = milliseconds(2500),
     .labelFitsCharacters = 3},

    {.name = "EachCallSendsTheTextAsTheMemoryTextsFileHoldsItThen",
     .keyer = keyerSending(KeyingCq),
     .events = HeldM1,
     .closedAt = ms(7'500),
     .sent = {sent(ms(1'800), "CQ"), sent(us(6'881'666), "QR"), sent(us(6'890'833), "Z"),
              sent(ms(7'500), "<00 03>")},
     .labels = FirstPauseLabels,
     .edits = {{ms(5'500), "QRZ\r\n"}}},

    {.name = "TheFullScreenStripShowsTheCallingKeyAndInThePauseItsTenthsLeft",
     // A pause of 1 s from 4.890833 s: 1,0 at the idle read at 4.9 s, then each tenth.
     .keyer = keyerSending(KeyingCq),
     .events = HeldM1,
     .closedAt = ms(6'000),
     .sent = {sent(ms(1'800), "CQ"), sent(us(5'881'666), "CQ"), sent(ms(6'000), "<00 03>")},
     .labels = {label(ms(4'900), M1, "M1 1"), label(us(5'881'666), M1, "M1")},
     .pause = milliseconds(1000),
     .fullScreen = true,
     .strip = {timed(ms(1'800), "M1"), timed(ms(4'900), "M1 \u00B7 1,0 s"),
               timed(us(4'990'833), "M1 \u00B7 0,9 s"), timed(us(5'090'833), "M1 \u00B7 0,8 s"),
               timed(us(5'190'833), "M1 \u00B7 0,7 s"), timed(us(5'290'833), "M1 \u00B7 0,6 s"),
               timed(us(5'390'833), "M1 \u00B7 0,5 s"), timed(us(5'490'833), "M1 \u00B7 0,4 s"),
               timed(us(5'590'833), "M1 \u00B7 0,3 s"), timed(us(5'690'833), "M1 \u00B7 0,2 s"),
               timed(us(5'790'833), "M1 \u00B7 0,1 s"), timed(us(5'881'666), "M1")}},

    {.name = "AShortTouchSendsOnceAndDoesNotCall",
     .keyer = keyerSending({{ms(1'210), Busy}, {ms(4'300), Idle}}),
     .events = touch(M1, ms(1'000), ms(1'200)),
     .closedAt = ms(8'000),
     .sent = {sent(ms(1'200), "CQ"), sent(ms(8'000), "<00 03>")},
     .labels = {}},

    {.name = "TheSpaceBarOnAMemoryKeyIsAPressHoweverLongItIsHeld",
     .keyer = keyerSending({{ms(1'010), Busy}, {ms(4'100), Idle}}),
     .events = spaceBar(M1, ms(1'000)),
     .closedAt = ms(8'000),
     .sent = {sent(ms(1'000), "CQ"), sent(ms(8'000), "<00 03>")},
     .labels = {}},

    {.name = "APressSlidOffTheKeyBeforeTheHoldSendsNothing",
     .keyer = keyerSending({}),
     .events = slideOff(M1, ms(1'000), ms(1'500)),
     .closedAt = ms(4'000),
     .sent = {sent(ms(4'000), "<00 03>")},
     .labels = {}},

    {.name = "WithoutARepeatPauseAHeldKeySendsOnceAtItsRelease",
     .keyer = keyerSending({{ms(2'010), Busy}, {ms(5'100), Idle}}),
     .events = HeldM1,
     .closedAt = ms(10'000),
     .sent = {sent(ms(2'000), "CQ"), sent(ms(10'000), "<00 03>")},
     .labels = {},
     .pause = std::nullopt},

    {.name = "RxDuringTheTextEndsCallingAndClearsTheKeyersBuffer",
     .keyer = keyerSending({{ms(1'810), Busy}, {ms(3'010), Idle}}),
     .events = join({HeldM1, touch(RX, ms(3'000), ms(3'000))}),
     .closedAt = ms(8'000),
     .sent = {sent(ms(1'800), "CQ"), sent(ms(3'000), "<0A>"), sent(ms(8'000), "<00 03>")},
     .labels = {},
     .looks = {look(ms(1'800), M1, KeyLook::Lit), look(ms(3'000), M1, KeyLook::Normal)}},

    {.name = "RxDuringThePauseEndsCallingAndPutsTheKeyBackAtOnce",
     .keyer = keyerSending(KeyingCq),
     .events = join({HeldM1, touch(RX, ms(5'500), ms(5'600))}),
     .closedAt = ms(10'000),
     .sent = {sent(ms(1'800), "CQ"), sent(ms(5'600), "<0A>"), sent(ms(10'000), "<00 03>")},
     .labels = {label(ms(4'900), M1, "M1 2"), label(ms(5'500), M1, "M1")},
     .looks = {look(ms(1'800), M1, KeyLook::Lit), look(ms(4'900), M1, KeyLook::CallingPause),
               look(ms(5'500), M1, KeyLook::Normal)}},

    {.name = "ALetterDuringThePauseEndsCallingAsItIsTouchedAndIsSentAtItsRelease",
     .keyer = keyerSending(KeyingCq),
     .events = join({HeldM1, touch(Q, ms(5'500), ms(5'600))}),
     .closedAt = ms(10'000),
     .sent = {sent(ms(1'800), "CQ"), sent(ms(5'600), "Q"), sent(ms(10'000), "<00 03>")},
     .labels = {label(ms(4'900), M1, "M1 2"), label(ms(5'500), M1, "M1")}},

    {.name = "ALetterByTheSpaceBarDuringTheTextEndsCalling",
     .keyer = keyerSending({{ms(1'810), Busy}, {ms(5'400), Idle}}),
     .events = join({HeldM1, spaceBar(Q, ms(3'000))}),
     .closedAt = ms(10'000),
     .sent = {sent(ms(1'800), "CQ"), sent(ms(3'000), "Q"), sent(ms(10'000), "<00 03>")},
     .labels = {}},

    {.name = "ATouchOfTheCallingKeyOnlyEndsCalling",
     .keyer = keyerSending(KeyingCq),
     .events = join({HeldM1, touch(M1, ms(5'500), ms(5'600))}),
     .closedAt = ms(10'000),
     .sent = {sent(ms(1'800), "CQ"), sent(ms(10'000), "<00 03>")},
     .labels = {label(ms(4'900), M1, "M1 2"), label(ms(5'500), M1, "M1")}},

    {.name = "AShortTouchOfAnotherMemoryKeyEndsCallingAndSendsItsTextOnce",
     .keyer = keyerSending(KeyingCq),
     .events = join({HeldM1, touch(M2, ms(5'500), ms(5'600))}),
     .closedAt = ms(12'000),
     .sent = {sent(ms(1'800), "CQ"), sent(ms(5'600), "TE"), sent(us(5'609'167), "S"),
              sent(us(5'618'334), "T"), sent(ms(12'000), "<00 03>")},
     .labels = {label(ms(4'900), M1, "M1 2"), label(ms(5'500), M1, "M1")}},

    {.name = "ALongPressOnAnotherMemoryKeyEndsThisCallingAndCallsWithThatKey",
     // M2's "TEST" from 6.3 s; the keyer idle at 9 s; M2 calls again 2 s after.
     .keyer =
         keyerSending({{ms(1'810), Busy}, {ms(4'900), Idle}, {ms(6'310), Busy}, {ms(9'000), Idle}}),
     .events = join({HeldM1, touch(M2, ms(5'500), ms(6'500))}),
     .closedAt = ms(11'500),
     .sent = {sent(ms(1'800), "CQ"), sent(ms(6'300), "TE"), sent(us(6'309'167), "S"),
              sent(us(6'318'334), "T"), sent(us(10'981'666), "TE"), sent(us(10'990'833), "S"),
              sent(ms(11'000), "T"), sent(ms(11'500), "<00 03>")},
     .labels = {label(ms(4'900), M1, "M1 2"), label(ms(5'500), M1, "M1"),
                label(ms(9'000), M2, "M2 2"), label(us(9'990'833), M2, "M2 1"),
                label(us(10'981'666), M2, "M2")},
     .looks = {look(ms(1'800), M1, KeyLook::Lit), look(ms(4'900), M1, KeyLook::CallingPause),
               look(ms(5'500), M1, KeyLook::Normal), look(ms(6'300), M2, KeyLook::Lit),
               look(ms(9'000), M2, KeyLook::CallingPause), look(us(10'981'666), M2, KeyLook::Lit)}},

    {.name = "ABreakInAtTheKeyerEndsCalling",
     .keyer = keyerSending({{ms(1'810), Busy}, {ms(3'000), BreakIn}, {ms(3'010), Idle}}),
     .events = HeldM1,
     .closedAt = ms(8'000),
     .sent = {sent(ms(1'800), "CQ"), sent(ms(8'000), "<00 03>")},
     .labels = {},
     .looks = {look(ms(1'800), M1, KeyLook::Lit), look(ms(3'000), M1, KeyLook::Normal)}},

    {.name = "TheSpeedKeysAndTheSpeedLabelChangeTheSpeedAndLeaveCallingAndItsPause",
     .keyer = keyerSending(KeyingCq),
     .events = join({HeldM1, touch(Plus2, ms(3'000), ms(3'100)), touch(Plus2, ms(5'500), ms(5'600)),
                     touch(Speed, ms(5'700), ms(5'800))}),
     .closedAt = ms(8'000),
     .sent = {sent(ms(1'800), "CQ"), sent(ms(3'100), "<02 0E>"), sent(ms(5'600), "<02 10>"),
              sent(ms(5'800), "<02 0C>"), sent(us(6'881'666), "CQ"), sent(ms(8'000), "<00 03>")},
     .labels = FirstPauseLabels},

    {.name = "AKeyerThatNeverAnswersIsCalledWhenTheModelledKeyingOfTheTextEnds",
     // The wait for the answer gives up at 5 s. "CQ" from 6.8 s: C carried at 6.809167 s and
     // keyed in 1.4 s, Q after it in 1.6 s, to 9.809167 s; the next call 2 s after.
     .keyer = [](FakeSerialPort& port) { port.addPort(u"COM1").watchableAs(PortDescriptor); },
     .events = touch(M1, ms(6'000), ms(7'000)),
     .closedAt = ms(12'500),
     .sent = {sent(ms(6'800), "CQ"), sent(ms(11'800), "CQ"), sent(ms(12'500), "<00 03>")},
     .labels = {label(us(9'809'167), M1, "M1 2"), label(us(10'809'167), M1, "M1 1"),
                label(ms(11'800), M1, "M1")},
     .writesFrom = ms(5'500)},

    {.name = "AKeyerThatAnswersButNeverSendsAStatusIsCalledAsTheKeyingIsModelled",
     .keyer = keyerSending({}),
     .events = HeldM1,
     .closedAt = ms(7'000),
     .sent = {sent(ms(1'800), "CQ"), sent(ms(6'800), "CQ"), sent(ms(7'000), "<00 03>")},
     .labels = {label(us(4'809'167), M1, "M1 2"), label(us(5'809'167), M1, "M1 1"),
                label(ms(6'800), M1, "M1")}},

    {.name = "ALineLostDuringThePauseEndsCallingAndItDoesNotComeBackWithTheLine",
     .keyer =
         [](FakeSerialPort& port) {
             keyerSending(KeyingCq)(port);
             port.addPort(u"COM1").goesAwayAt(ms(5'500)).comesBackAt(ms(6'200));
         },
     .events = HeldM1,
     .closedAt = ms(12'000),
     // Opened again at 6.5 s: host open, and the start-up after its answer.
     .sent = {sent(ms(1'800), "CQ"), sent(ms(6'500), "<00 02>"), sent(ms(6'520), "<0E 12>"),
              sent(us(6'538'334), "<09 0C>"), sent(us(6'556'668), "<02 0C>"),
              sent(ms(12'000), "<00 03>")},
     .labels = {label(ms(4'900), M1, "M1 2"), label(ms(5'500), M1, "M1")},
     .looks = {look(ms(1'800), M1, KeyLook::Lit), look(ms(4'900), M1, KeyLook::CallingPause),
               look(ms(5'500), M1, KeyLook::Inactive), look(ms(5'500), M2, KeyLook::Inactive),
               look(ms(6'500), M1, KeyLook::Normal), look(ms(6'500), M2, KeyLook::Normal)}},

    {.name = "TheEndOfHostModeDuringThePauseEndsCalling",
     .keyer = keyerSending(KeyingCq),
     .events = HeldM1,
     .closedAt = ms(12'000),
     .sent = {sent(ms(1'800), "CQ"), sent(ms(5'500), "<00 03>")},
     .labels = {label(ms(4'900), M1, "M1 2"), label(us(5'518'334), M1, "M1")},
     .sessionEndsAt = ms(5'500)},
};

INSTANTIATE_TEST_SUITE_P(Keyers, CallingScripts, ::testing::ValuesIn(Scripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallingSeconds, AreTheWholeSecondsLeftRoundedUpAndAtLeastOne) {
    EXPECT_EQ(secondsShown(us(2'500'000)), 3);
    EXPECT_EQ(secondsShown(us(2'000'000)), 2);
    EXPECT_EQ(secondsShown(us(1'999'999)), 2);
    EXPECT_EQ(secondsShown(us(1)), 1);
    EXPECT_EQ(secondsShown(us(0)), 1);
    EXPECT_EQ(secondsShown(us(60'000'000)), 60);
}

}  // namespace
}  // namespace pelorin
