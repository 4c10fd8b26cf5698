// The full-screen strip as scripts over the whole event loop on a fake clock: the keyer, the
// touches and the close mark at their times, against every strip that the window is told to
// show. One byte takes 9167 us on the line; at 12 wpm a dot is 100 ms, so "C" (-.-.) is keyed
// for 1400 ms with its gap, "Q" (--.-) 1600 ms, "E" 400 ms and a space 400 ms.

#include "app/strip_cues.h"

#include "app/close_mark_hold.h"
#include "app/lifecycle.h"
#include "tests/fakes/call_log.h"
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

constexpr microseconds us(std::int64_t count) { return microseconds(count); }
// Gives microseconds, not milliseconds, so that both helpers fit the same tables and 9167 us can
// stand beside whole milliseconds.
constexpr microseconds ms(std::int64_t count) { return microseconds(count * 1000); }
constexpr int PortDescriptor = 7;
constexpr KeyId RX = 46;
// The framed-window test looks for this key in the log as "Click 51", so the number and that text
// go together.
constexpr KeyId M1 = 51;
constexpr KeyId M2 = 52;

// Copies each UTF-16 unit into one char, which is right only for ASCII; the texts in these scripts
// have nothing else.
std::string narrow(std::u16string_view text) { return {text.begin(), text.end()}; }

// A strip as one line: the lamp, the words, then the sending line with the character being
// keyed in brackets and the keyed ones before a "|", and the close mark's fill where it has one.
std::string described(const StatusStrip& strip) {
    // Indexed by the value of the lamp, so the names have to stand in the order of StripLamp's
    // enumerators.
    static constexpr const char* Lamps[] = {"Talking", "Waiting", "NoPort"};
    std::string text = std::string(Lamps[static_cast<int>(strip.lamp)]) + " " + narrow(strip.words);
    // With C keyed and Q under way this gives "Talking COM1: C|[Q]". Before the first byte has
    // crossed the line no character is current, and the brackets are empty: "|[]CQ".
    if (!strip.sending.empty()) {
        text += ": " + narrow(joined(strip.sending.keyed)) + "|[" + narrow(strip.sending.current) +
                "]" + narrow(joined(strip.sending.ahead));
    }
    // The fill counts tenths of the two seconds, one every 200 ms: pressed at 1000 ms, it is 1 at
    // 1200 ms and 9 at 2800 ms, and at 3000 ms the program ends instead of showing 10. A fill of 0
    // is left out, so a mark let go at 1300 ms returns to plain "Talking COM1", and a press of 100
    // ms changes nothing.
    if (strip.closeMarkFill > 0) text += " fill " + std::to_string(strip.closeMarkFill);
    return text;
}

struct Shown {
    microseconds at;
    std::string strip;
    // ElementsAreArray compares the strips with this, the time as exactly as the text.
    friend bool operator==(const Shown&, const Shown&) = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
    *out << shown.at.count() << " us: " << shown.strip;
}

struct Script {
    const char* name;
    std::function<void(testing::FakeSerialPort&)> keyer;  // nothing: no port at all
    std::string memoryTexts;
    std::vector<std::pair<microseconds, WindowEvent>> events;  // a Close ends most
    std::vector<Shown> strips;
    // Set by one script, at 500 ms. Its last strip comes at 518.334 ms, since the two bytes of
    // host close need 2 x 9.167 ms on the line first.
    std::optional<microseconds> sessionEndsAt = std::nullopt;
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

// The answer to host open comes at 20 ms, which is why the scripts with this keyer turn from
// Waiting to Talking then. The device is returned by reference so that callers can chain more
// behaviour onto it.
FakeSerialDevice& talkingKeyer(testing::FakeSerialPort& port) {
    return port.addPort(u"COM1").answersHostOpen(ms(20)).watchableAs(PortDescriptor);
}

std::function<void(testing::FakeSerialPort&)> keyerSending(
    std::vector<std::pair<microseconds, std::uint8_t>> statuses) {
    // Captures the statuses by value, because the function is kept in a Script and called long
    // after the argument is gone.
    return [statuses](testing::FakeSerialPort& port) {
        FakeSerialDevice& keyer = talkingKeyer(port);
        for (const auto& [at, status] : statuses) keyer.sendsBack(at, {status});
    };
}

std::pair<microseconds, WindowEvent> touch(microseconds at, KeyId key) {
    return {at, clickEvent(key)};
}
std::pair<microseconds, WindowEvent> closeAt(microseconds at) { return {at, CloseEvent}; }

struct StripRun {
    std::vector<Shown> strips;
    std::vector<std::string> log;
    microseconds endedAt;
};

StripRun run(const Script& script) {
    // The log goes to the port alone, and the window gets none, so StripRun::log tells what passed
    // on the line without the window's waits in between.
    testing::CallLog log;
    testing::FakeClock clock;
    testing::FakeSerialPort port(&log, &clock);
    testing::FakeMainWindow window(nullptr, &clock);
    window.fullScreen = true;
    testing::FakeSettingsFile settings;
    testing::FakeCodePage codePage;
    settings.content = script.memoryTexts;
    // An empty std::function would throw when called; skipping it leaves the fake without any
    // port, which is the NoPort case.
    if (script.keyer) script.keyer(port);
    // Ties the window's wait to the serial fake: the wait can end when the port next has bytes.
    // The lambda holds port by reference, and port is declared before window, so it outlives it.
    window.readableAt = [&port](int descriptor) { return port.nextReadable(descriptor); };
    for (const auto& event : script.events) window.timedEvents.push_back(event);
    window.sessionEndsAt = script.sessionEndsAt;

    // Returns only when the program has ended, so each script needs something that ends it: a
    // Close, or the close mark held long enough.
    runLifecycle({port, codePage, window, settings, clock});

    StripRun result{{}, log.entries(), clock.sinceStart()};
    for (const auto& shown : window.shownStrips()) {
        result.strips.push_back({shown.at, described(shown.strip)});
    }
    return result;
}

class StripScripts : public ::testing::TestWithParam<Script> {};

TEST_P(StripScripts, ShowTheirStripsAtTheirTimes) {
    // The list must match in full, so a strip shown again without a change, or one at a wrong
    // time, fails the script.
    EXPECT_THAT(run(GetParam()).strips, ElementsAreArray(GetParam().strips));
}

// The times follow from the line and the Morse code. In the script of seven E and ">", the text is
// sent at 100 ms, and the first byte has crossed the line at 109.167 ms. Each E then takes 400 ms,
// so the seventh starts at 109.167 + 6 x 400 = 2509.167 ms and SK at 2909.167 ms; the Close at
// 2940 ms comes while SK is keyed. From the sixth E on, the keyed part stays at five characters.
// The first entry is also the base of the CloseMark test and has to remain a keyer that answers.
const Script Scripts[] = {
    {"TheLampAndWordsFollowTheKeyersAnswer",
     talkingKeyer,
     "M1\r\n",
     {closeAt(ms(500))},
     {{ms(0), "Waiting COM1"}, {ms(20), "Talking COM1"}}},

    {"AKeyerThatNeverAnswersIsSaidSoInWords",
     [](testing::FakeSerialPort& port) { port.addPort(u"COM1").watchableAs(PortDescriptor); },
     "M1\r\n",
     {closeAt(ms(6000))},
     {{ms(0), "Waiting COM1"}, {ms(5000), "Waiting COM1, Keyer antwortet nicht"}}},

    {"WithoutAPortTheLampSaysSoAndNothingIsSent",
     nullptr,
     "M1\r\n",
     {touch(ms(100), M1), closeAt(ms(500))},
     {{ms(0), "NoPort COM-Port nicht gefunden"}}},

    {"ALineThatGoesAwayIsSaidSoAndItsTextGoesAtOnce",
     [](testing::FakeSerialPort& port) { talkingKeyer(port).goesAwayAt(ms(300)); },
     "CQ\r\n",
     {touch(ms(100), M1), closeAt(ms(600))},
     {{ms(0), "Waiting COM1"},
      {ms(20), "Talking COM1"},
      {ms(100), "Talking COM1: |[]CQ"},
      {us(109'167), "Talking COM1: |[C]Q"},
      {ms(300), "NoPort COM1 getrennt"}}},

    {"TheMarkMovesOnceACharacterAndTheLineEmptiesWhenAllIsKeyed",
     // Written at 100 ms, carried by 109.167 and 118.334 ms: C from 109.167 ms, Q from
     // 1509.167 ms, all keyed at 3109.167 ms.
     keyerSending({{us(109'167), 0xC4}, {us(3'109'167), 0xC0}}),
     "CQ\r\n",
     {touch(ms(100), M1), closeAt(ms(5000))},
     {{ms(0), "Waiting COM1"},
      {ms(20), "Talking COM1"},
      {ms(100), "Talking COM1: |[]CQ"},
      {us(109'167), "Talking COM1: |[C]Q"},
      {us(1'509'167), "Talking COM1: C|[Q]"},
      {us(3'109'167), "Talking COM1"}}},

    {"ProsignsShowAsTheirLettersAndTheLastFiveKeyedStay",
     keyerSending({}),
     "EEEEEEE>\r\n",
     {touch(ms(100), M1), closeAt(ms(2940))},
     {{ms(0), "Waiting COM1"},
      {ms(20), "Talking COM1"},
      {ms(100), "Talking COM1: |[]EEEEEEESK"},
      {us(109'167), "Talking COM1: |[E]EEEEEESK"},
      {us(509'167), "Talking COM1: E|[E]EEEEESK"},
      {us(909'167), "Talking COM1: EE|[E]EEEESK"},
      {us(1'309'167), "Talking COM1: EEE|[E]EEESK"},
      {us(1'709'167), "Talking COM1: EEEE|[E]EESK"},
      {us(2'109'167), "Talking COM1: EEEEE|[E]ESK"},
      {us(2'509'167), "Talking COM1: EEEEE|[E]SK"},
      {us(2'909'167), "Talking COM1: EEEEE|[SK]"}}},

    {"RxEmptiesTheLineAtOnce",
     keyerSending({{us(109'167), 0xC4}}),
     "CQ\r\n",
     {touch(ms(100), M1), touch(ms(600), RX), closeAt(ms(5000))},
     {{ms(0), "Waiting COM1"},
      {ms(20), "Talking COM1"},
      {ms(100), "Talking COM1: |[]CQ"},
      {us(109'167), "Talking COM1: |[C]Q"},
      {ms(600), "Talking COM1"}}},

    {"ABreakInEmptiesTheLineAtOnce",
     keyerSending({{us(109'167), 0xC4}, {ms(700), 0xC6}}),
     "CQ\r\n",
     {touch(ms(100), M1), closeAt(ms(5000))},
     {{ms(0), "Waiting COM1"},
      {ms(20), "Talking COM1"},
      {ms(100), "Talking COM1: |[]CQ"},
      {us(109'167), "Talking COM1: |[C]Q"},
      {ms(700), "Talking COM1"}}},

    {"TheEndOfHostModeEmptiesTheLineAtOnce",
     keyerSending({{us(109'167), 0xC4}}),
     "CQ\r\n",
     {touch(ms(100), M1), closeAt(ms(5000))},
     // The session ends at 500 ms; the shutdown waits until host close has left the line.
     {{ms(0), "Waiting COM1"},
      {ms(20), "Talking COM1"},
      {ms(100), "Talking COM1: |[]CQ"},
      {us(109'167), "Talking COM1: |[C]Q"},
      {us(518'334), "NoPort COM1"}},
     ms(500)},

    {"TextHeldWhileTheKeyerSaysStopIsShownAhead",
     // "CQ" is written before the stop comes; M2's text waits in the program.
     keyerSending({{us(105'000), 0xC5}}),
     "CQ\r\nM2\r\n",
     {touch(ms(100), M1), touch(ms(110), M2), closeAt(ms(1000))},
     {{ms(0), "Waiting COM1"},
      {ms(20), "Talking COM1"},
      {ms(100), "Talking COM1: |[]CQ"},
      {us(109'167), "Talking COM1: |[C]Q"},
      {ms(110), "Talking COM1: |[C]QM2"}}},

    {"TheCloseMarkFillsWhileHeldAndEndsTheProgramAfterTwoSeconds",
     talkingKeyer,
     "M1\r\n",
     {{ms(1000), CloseMarkPressedEvent}},
     {{ms(0), "Waiting COM1"},
      {ms(20), "Talking COM1"},
      {ms(1200), "Talking COM1 fill 1"},
      {ms(1400), "Talking COM1 fill 2"},
      {ms(1600), "Talking COM1 fill 3"},
      {ms(1800), "Talking COM1 fill 4"},
      {ms(2000), "Talking COM1 fill 5"},
      {ms(2200), "Talking COM1 fill 6"},
      {ms(2400), "Talking COM1 fill 7"},
      {ms(2600), "Talking COM1 fill 8"},
      {ms(2800), "Talking COM1 fill 9"}}},

    {"ACloseMarkLetGoSoonerEmptiesAndEndsNothing",
     talkingKeyer,
     "M1\r\n",
     {{ms(1000), CloseMarkPressedEvent},
      {ms(1300), CloseMarkReleasedEvent},
      {ms(2000), CloseMarkPressedEvent},
      {ms(2100), CloseMarkReleasedEvent},
      closeAt(ms(5000))},
     {{ms(0), "Waiting COM1"},
      {ms(20), "Talking COM1"},
      {ms(1200), "Talking COM1 fill 1"},
      {ms(1300), "Talking COM1"}}},
};

// GoogleTest accepts only letters, digits and underscores in these names, and each may occur once.
INSTANTIATE_TEST_SUITE_P(Keyers, StripScripts, ::testing::ValuesIn(Scripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripScripts, AFramedWindowHasNoStripAndTheLoopDoesNotWakeForIt) {
    testing::CallLog log;
    testing::FakeClock clock;
    testing::FakeSerialPort port(nullptr, &clock);
    // The reverse of run(): the window writes the log and the port does not, as the waits are what
    // is checked. fullScreen is left as it is by default.
    testing::FakeMainWindow window(&log, &clock);
    testing::FakeSettingsFile settings;
    testing::FakeCodePage codePage;
    settings.content = "CQ\r\n";
    // The same keyer times as in the "CQ" script, where the mark moves to Q at 1509.167 ms.
    // Nothing else happens at that moment, so a loop that woke for the strip would show a time-out
    // there.
    talkingKeyer(port).sendsBack(us(109'167), {0xC4}).sendsBack(us(3'109'167), {0xC0});
    window.readableAt = [&port](int descriptor) { return port.nextReadable(descriptor); };
    window.timedEvents = {touch(ms(100), M1), closeAt(ms(5000))};
    runLifecycle({port, codePage, window, settings, clock});
    EXPECT_TRUE(window.shownStrips().empty());
    // Woken by the keyer's bytes, the touch and the close, never at a character's end.
    const std::vector<std::string>& entries = log.entries();
    // Waits before the touch are left out; the check concerns the time in which characters are
    // being keyed.
    const auto touched = std::find(entries.begin(), entries.end(), "window.waitEvent -> Click 51");
    // Has to stop the test: without the touch the range below would be empty, and an empty list
    // contains no time-out, so the check would pass without having tested anything.
    ASSERT_NE(touched, entries.end());
    EXPECT_THAT(std::vector<std::string>(touched, entries.end()),
                ::testing::Not(::testing::Contains("window.waitEvent -> time-out (Ignored)")));
}

TEST(CloseMark, HeldForTwoSecondsItEndsTheRunAsACloseWithHostCloseSent) {
    Script held = Scripts[0];
    // Replaces the Close at 500 ms as well, so that nothing but the held mark can end this run.
    held.events = {{ms(1000), CloseMarkPressedEvent}};
    const StripRun ended = run(held);
    // Ended 2 s after the touch, with host close on the line; nothing of the script left.
    EXPECT_GE(ended.endedAt, ms(3000));
    // The press at 1000 ms and the two seconds make 3000 ms. Staying below the limit shows that
    // the shutdown did not use up the whole wait for host close.
    EXPECT_LT(ended.endedAt, ms(3000) + HostCloseWait);
    EXPECT_THAT(ended.log, ::testing::Contains(::testing::HasSubstr("[00 03]")));
}

TEST(SendingCharacter, ShowsWhatTheKeyerKeys) {
    // The prosign characters give two letters each, a space gives itself, and a byte that is not
    // shown as a character, such as a lower-case letter or 0xC4, gives an empty text.
    const std::pair<std::uint8_t, std::u16string> Cases[] = {
        {'Q', u"Q"},  {'0', u"0"},  {'/', u"/"}, {' ', u" "}, {'>', u"SK"}, {'=', u"BT"},
        {'[', u"AS"}, {'(', u"KN"}, {'q', u""},  {0xC4, u""}, {'#', u""},
    };
    for (const auto& [byte, shown] : Cases) {
        // int{byte} prints the number; streamed as it is, a std::uint8_t would come out as a raw
        // character.
        EXPECT_EQ(sendingCharacter(byte), shown) << "byte " << int{byte};
    }
}

TEST(StripLamp, TellsTheThreeKindsOfLink) {
    using enum KeyerLinkState;
    EXPECT_EQ(stripLamp(SessionState::Open, Talking), StripLamp::Talking);
    EXPECT_EQ(stripLamp(SessionState::Open, AwaitingAnswer), StripLamp::Waiting);
    EXPECT_EQ(stripLamp(SessionState::Open, NotAnswering), StripLamp::Waiting);
    EXPECT_EQ(stripLamp(SessionState::Open, LineGone), StripLamp::NoPort);
    for (const SessionState state :
         {SessionState::NotOpened, SessionState::Disconnected, SessionState::Ended}) {
        // The link is passed as Talking each time, to show that a session that is not open
        // outweighs whatever the link says.
        EXPECT_EQ(stripLamp(state, Talking), StripLamp::NoPort);
    }
}

TEST(FittedSendingLine, CutsTheTextAheadFirstAndKeepsTheCharacterBeingKeyed) {
    // Ten pixels a code unit.
    const auto measure = [](std::u16string_view text) {
        return static_cast<int>(text.size()) * 10;
    };
    // Nine code units in all, three keyed, two current and four ahead, so 90 pixels are just
    // enough for the whole line.
    const SendingLine line{{u"C", u"Q", u" "}, u"SK", {u"T", u"E", u"S", u"T"}};
    struct Case {
        int width;
        std::u16string keyed, current, ahead;
    };
    // At 70 pixels "CQ SKTE" fits and the far end of the text ahead goes. At 50 nothing ahead is
    // left, and at 30 the oldest keyed characters go too, leaving the space before SK. At 10 even
    // SK, 20 pixels wide, does not fit, yet it stays whole.
    const Case Cases[] = {
        {90, u"CQ ", u"SK", u"TEST"}, {200, u"CQ ", u"SK", u"TEST"}, {70, u"CQ ", u"SK", u"TE"},
        {50, u"CQ ", u"SK", u""},     {30, u" ", u"SK", u""},        {10, u"", u"SK", u""},
    };
    for (const Case& c : Cases) {
        const SendingLine fitted = fittedSendingLine(line, c.width, measure);
        EXPECT_EQ(joined(fitted.keyed), c.keyed) << c.width;
        EXPECT_EQ(fitted.current, c.current) << c.width;
        EXPECT_EQ(joined(fitted.ahead), c.ahead) << c.width;
    }
}

}  // namespace
}  // namespace pelorin
