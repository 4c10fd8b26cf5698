// The keys' cues as scripts over the whole event loop on a fake clock: the touches and what the
// keyer sends back, at their times, against every look that the window is told to show. One
// byte takes 9167 us on the line; the window shows a look in the loop's turn after the event
// that changed it, so a look's time is that of the touch, the keyer's byte or the wake-up.

#include "app/key_cues.h"

#include "app/lifecycle.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_code_page.h"
#include "tests/fakes/fake_main_window.h"
#include "tests/fakes/fake_serial_port.h"
#include "tests/fakes/fake_settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

using std::chrono::microseconds;
using ::testing::ElementsAreArray;
using testing::FakeSerialDevice;
using Look = testing::FakeMainWindow::TimedLook;

constexpr microseconds us(std::int64_t count) { return microseconds(count); }
constexpr microseconds ms(std::int64_t count) { return microseconds(count * 1000); }
constexpr int PortDescriptor = 7;
constexpr KeyId Q = 12;
constexpr KeyId RX = 46;
constexpr KeyId M1 = 51;
constexpr KeyId M2 = 52;
constexpr std::uint8_t Busy = 0xC4;
constexpr std::uint8_t Idle = 0xC0;

constexpr Look lit(microseconds at, KeyId key) { return {at, {key, KeyLook::Lit}}; }
constexpr Look normal(microseconds at, KeyId key) { return {at, {key, KeyLook::Normal}}; }
constexpr Look inactive(microseconds at, KeyId key) { return {at, {key, KeyLook::Inactive}}; }

struct Script {
    const char* name;
    // The port and its keyer (nothing: no port at all).
    std::function<void(testing::FakeSerialPort&)> keyer;
    std::vector<std::pair<microseconds, KeyId>> touches;
    microseconds closedAt;
    std::vector<Look> looks;  // of the keys Q, RX, M1 and M2
    std::optional<microseconds> sessionEndsAt = std::nullopt;
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

}  // namespace
}  // namespace pelorin

namespace pelorin::testing {
void PrintTo(const FakeMainWindow::TimedLook& look, std::ostream* out) {
    static constexpr const char* Names[] = {"Normal", "Inactive", "Lit"};
    *out << look.at.count() << " us: key " << look.look.key << " "
         << Names[static_cast<int>(look.look.look)];
}
}  // namespace pelorin::testing

namespace pelorin {
namespace {

// A keyer on COM1 that answers host open after 20 ms, on a watched descriptor.
FakeSerialDevice& talkingKeyer(testing::FakeSerialPort& port) {
    return port.addPort(u"COM1").answersHostOpen(ms(20)).watchableAs(PortDescriptor);
}

std::function<void(testing::FakeSerialPort&)> keyerSending(
    std::vector<std::pair<microseconds, std::uint8_t>> statuses, bool watched = true) {
    return [statuses, watched](testing::FakeSerialPort& port) {
        FakeSerialDevice& keyer = port.addPort(u"COM1").answersHostOpen(ms(20));
        if (watched) keyer.watchableAs(PortDescriptor);
        for (const auto& [at, status] : statuses) keyer.sendsBack(at, {status});
    };
}

// The memory texts: M1 "CQ", M2 "TEST".
const std::string MemoryTexts = "CQ\r\nTEST\r\n";

class KeyCueScripts : public ::testing::TestWithParam<Script> {};

TEST_P(KeyCueScripts, ShowTheirLooksAtTheirTimes) {
    const Script& script = GetParam();
    testing::FakeClock clock;
    testing::FakeSerialPort port(nullptr, &clock);
    testing::FakeMainWindow window(nullptr, &clock);
    testing::FakeSettingsFile settings;
    testing::FakeCodePage codePage;
    settings.content = MemoryTexts;
    if (script.keyer) script.keyer(port);
    window.readableAt = [&port](int descriptor) { return port.nextReadable(descriptor); };
    for (const auto& [at, key] : script.touches)
        window.timedEvents.push_back({at, clickEvent(key)});
    window.timedEvents.push_back({script.closedAt, CloseEvent});
    window.sessionEndsAt = script.sessionEndsAt;

    runLifecycle({port, codePage, window, settings, clock});

    std::vector<Look> shown;
    for (const Look& look : window.shownLooks()) {
        if (look.look.key == Q || look.look.key == RX || look.look.key == M1 ||
            look.look.key == M2) {
            shown.push_back(look);
        }
    }
    EXPECT_THAT(shown, ElementsAreArray(script.looks));
}

const Script Scripts[] = {
    {"AMemoryKeyAndRxAreLitUntilTheKeyerSaysIdleAfterTheTextsLastByte",
     // Busy once "C" arrives; an idle from before the last byte had reached the keyer is not
     // its end (the line carries "CQ" until 118.334 ms).
     keyerSending({{us(109'167), Busy}, {us(110'000), Idle}, {us(115'000), Busy}, {ms(900), Idle}}),
     {{ms(100), M1}},
     ms(1500),
     {lit(ms(100), RX), lit(ms(100), M1), normal(ms(900), RX), normal(ms(900), M1)}},

    {"EachMemoryKeyIsLitUntilItsOwnTextIsKeyed",
     // M1's "CQ" is keyed by the idle at 700 ms, M2's "TEST" by the one at 2 s.
     keyerSending({{us(109'167), Busy}, {ms(700), Idle}, {us(809'167), Busy}, {ms(2000), Idle}}),
     {{ms(100), M1}, {ms(800), M2}},
     ms(3000),
     {lit(ms(100), RX), lit(ms(100), M1), normal(ms(700), RX), normal(ms(700), M1),
      lit(ms(800), RX), lit(ms(800), M2), normal(ms(2000), RX), normal(ms(2000), M2)}},

    {"TouchesOneAfterTheOtherKeepTheirKeysLitUntilTheLastIsKeyed",
     // The keyer keys on from one text to the next: idle only once all of them are keyed.
     keyerSending({{us(109'167), Busy}, {ms(2000), Idle}}),
     {{ms(100), M1}, {ms(300), M2}, {ms(400), Q}},
     ms(3000),
     {lit(ms(100), RX), lit(ms(100), M1), lit(ms(300), M2), normal(ms(2000), RX),
      normal(ms(2000), M1), normal(ms(2000), M2)}},

    {"AKeyThatSendsOneCharacterLightsOnlyRx",
     keyerSending({{us(109'167), Busy}, {ms(400), Idle}}),
     {{ms(100), Q}},
     ms(1000),
     {lit(ms(100), RX), normal(ms(400), RX)}},

    {"RxPutsEveryKeyBackAtOnce",
     keyerSending({{us(109'167), Busy}}),
     {{ms(100), M1}, {ms(150), M2}, {ms(300), RX}},
     ms(1000),
     {lit(ms(100), RX), lit(ms(100), M1), lit(ms(150), M2), normal(ms(300), RX),
      normal(ms(300), M1), normal(ms(300), M2)}},

    {"ABreakInPutsEveryKeyBackAtOnce",
     keyerSending({{us(109'167), Busy}, {ms(300), 0xC6}}),
     {{ms(100), M1}, {ms(150), M2}},
     ms(1000),
     {lit(ms(100), RX), lit(ms(100), M1), lit(ms(150), M2), normal(ms(300), RX),
      normal(ms(300), M1), normal(ms(300), M2)}},

    {"AKeyTouchedAfterABreakInLightsAgain",
     keyerSending({{us(109'167), Busy},
                   {ms(300), 0xC6},
                   {ms(310), Idle},
                   {us(509'167), Busy},
                   {ms(800), Idle}}),
     {{ms(100), M1}, {ms(500), M1}},
     ms(1000),
     {lit(ms(100), RX), lit(ms(100), M1), normal(ms(300), RX), normal(ms(300), M1),
      lit(ms(500), RX), lit(ms(500), M1), normal(ms(800), RX), normal(ms(800), M1)}},

    {"WithAKeyerThatNeverAnswersTheKeyGoesBackOnceTheLineHasCarriedTheText",
     [](testing::FakeSerialPort& port) { port.addPort(u"COM1").watchableAs(PortDescriptor); },
     // The wait for the answer gives up at 5 s; "CQ" then goes out at 5.5 s.
     {{ms(5500), M1}},
     ms(6000),
     {lit(ms(5500), RX), lit(ms(5500), M1), normal(us(5'518'334), RX), normal(us(5'518'334), M1)}},

    {"AKeyerThatAnswersButStaysQuietKeysNothingAndTheKeyGoesBackASecondAfter",
     talkingKeyer,
     {{ms(100), M1}},
     ms(2000),
     {lit(ms(100), RX), lit(ms(100), M1), normal(us(1'118'334), RX), normal(us(1'118'334), M1)}},

    {"WhileTheKeyerSaysStopTheKeyStaysLit",
     // "stop sending" before the last byte has gone; once it ends the last byte goes out at
     // 509.167 ms, so an idle before the line has carried it is of what went before.
     keyerSending({{us(105'000), 0xC5}, {ms(500), Busy}, {ms(512), Idle}, {ms(900), Idle}}),
     {{ms(100), M2}},
     ms(1500),
     {lit(ms(100), RX), lit(ms(100), M2), normal(ms(900), RX), normal(ms(900), M2)}},

    {"PolledReadsFindTheIdleAtTheNextPoll",
     // Win32: no descriptor, so the loop reads every 10 ms while a key is lit.
     keyerSending({{us(109'167), Busy}, {ms(905), Idle}}, /*watched=*/false),
     {{ms(100), M1}},
     ms(1500),
     {lit(ms(100), RX), lit(ms(100), M1), normal(ms(910), RX), normal(ms(910), M1)}},

    {"WithoutAPortEveryKeyIsInactiveAndATouchLightsNothing",
     nullptr,
     {{ms(100), M1}, {ms(200), Q}},
     ms(1000),
     {inactive(ms(0), Q), inactive(ms(0), RX), inactive(ms(0), M1), inactive(ms(0), M2)}},

    {"ALineThatGoesAwayMakesTheKeysInactiveUntilItIsBack",
     [](testing::FakeSerialPort& port) {
         talkingKeyer(port)
             .sendsBack(us(109'167), {Busy})
             .goesAwayAt(ms(300))
             .comesBackAt(ms(1500));
     },
     {{ms(100), M1}},
     ms(3000),
     {lit(ms(100), RX), lit(ms(100), M1), inactive(ms(300), Q), inactive(ms(300), RX),
      inactive(ms(300), M1), inactive(ms(300), M2), normal(us(2'300'000), Q),
      normal(us(2'300'000), RX), normal(us(2'300'000), M1), normal(us(2'300'000), M2)}},

    {"ALineLostWhileTheTextIsHeldLightsNothingAgainWhenItIsBack",
     // "stop sending" holds most of "TEST" in the program when the line goes: dropped with it.
     [](testing::FakeSerialPort& port) {
         talkingKeyer(port)
             .sendsBack(us(105'000), {0xC5})
             .goesAwayAt(ms(300))
             .comesBackAt(ms(1500));
     },
     {{ms(100), M2}},
     ms(3000),
     {lit(ms(100), RX), lit(ms(100), M2), inactive(ms(300), Q), inactive(ms(300), RX),
      inactive(ms(300), M1), inactive(ms(300), M2), normal(us(2'300'000), Q),
      normal(us(2'300'000), RX), normal(us(2'300'000), M1), normal(us(2'300'000), M2)}},

    {"WithAKeyerThatNeverAnswersEachKeyGoesBackOnceItsOwnTextIsCarried",
     [](testing::FakeSerialPort& port) { port.addPort(u"COM1").watchableAs(PortDescriptor); },
     // "TEST" has left the line at 5.536668 s; Q, touched meanwhile, at 5.545835 s.
     {{ms(5500), M2}, {ms(5520), Q}},
     ms(6000),
     {lit(ms(5500), RX), lit(ms(5500), M2), normal(us(5'536'668), M2), normal(us(5'545'835), RX)}},

    {"ASpeedKeyWithAnIdleKeyerChangesNoKeysLook",
     keyerSending({{ms(300), Idle}}),
     {{ms(100), 47}, {ms(200), 49}},
     ms(1500),
     {}},

    {"TheEndOfHostModePutsEveryKeyBack",
     keyerSending({{us(109'167), Busy}}),
     {{ms(100), M1}},
     ms(2000),
     // The session ends at 500 ms; host close has left the line 18.334 ms later.
     {lit(ms(100), RX), lit(ms(100), M1), inactive(us(518'334), Q), inactive(us(518'334), RX),
      inactive(us(518'334), M1), inactive(us(518'334), M2)},
     ms(500)},
};

INSTANTIATE_TEST_SUITE_P(Keyers, KeyCueScripts, ::testing::ValuesIn(Scripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelorin
