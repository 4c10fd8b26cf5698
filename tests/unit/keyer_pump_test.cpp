// The pump as scripts: what the keys hand it and what the keyer sends back, at given times,
// against every byte it writes with the time of the write, on a fake clock and a fake port.
// One byte takes 9167 us on the line (11 bits at 1200 baud), and the pump writes while at
// most two bytes are still to carry: so text goes out two at once and then one every 9167 us,
// and a two-byte command, which goes ahead of all text not yet written, waits until the line
// is empty.

#include "keyer/keyer_pump.h"

#include "keyer/keyer_commands.h"
#include "keyer/keyer_link.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_code_page.h"
#include "tests/fakes/fake_serial_port.h"
#include "tests/unit/host_bytes.h"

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
using testing::at;
using ::testing::ElementsAreArray;
using testing::FakeClock;
using testing::FakeSerialDevice;
using testing::FakeSerialPort;
using ::testing::IsEmpty;

using namespace testing::host_bytes;
using TimedWrite = std::pair<microseconds, Bytes>;

constexpr microseconds us(std::int64_t count) { return microseconds(count); }
// The same number is given to the device in the constructor and to nextReadable in the loop; if
// the two differed, the loop would look for the keyer's bytes on another descriptor.
constexpr int PortDescriptor = 7;

// Something the program does to the pump at a time.
struct Action {
    // Counted from the start of the clock. The loop walks the list forward only, so actions must
    // be listed in time order: one listed after a later one runs late. Actions with equal times
    // run in list order.
    microseconds at;
    std::function<void(KeyerPump&)> act;
};

Action text(microseconds time, std::u16string_view text) {
    return {time, [text](KeyerPump& pump) { pump.sendText(text); }};
}
Action command(microseconds time, std::int64_t code) {
    return {time, [code](KeyerPump& pump) { pump.sendCommand(*findKeyerCommand(code)); }};
}
// The session's new start of the pump on its port opened again (a watched one).
Action restart(microseconds time) {
    return {time, [time](KeyerPump& pump) { pump.start(at(time), KeyerReads::Watched); }};
}

struct Script {
    const char* name;
    KeyerReads reads;
    std::function<void(FakeSerialDevice&)> keyer;  // what the keyer sends back
    std::vector<Action> actions;
    microseconds until;  // the end of the run
    std::vector<TimedWrite> writes;
    KeyerLinkState state;
    KeyerPumpTiming timing = KeyerTiming;
};

// GoogleTest finds this by argument lookup and prints the script's name when a case fails; without
// it the parameter would show up as a dump of raw bytes.
void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

// The event loop over the pump: it runs the pump at the start, after each action, at each
// time the pump names and, on a watched port, whenever the keyer's bytes arrive.
class PumpRun {
public:
    PumpRun(KeyerReads reads, const std::function<void(FakeSerialDevice&)>& keyer,
            const KeyerPumpTiming& timing = KeyerTiming)
        : pump_{link_, codePage_, timing}, reads_(reads) {
        FakeSerialDevice& device = port_.addPort(u"COM5");
        if (reads == KeyerReads::Watched) device.watchableAs(PortDescriptor);
        if (keyer) keyer(device);
        link_.openPort(u"COM5", KeyerSerialSettings);
    }

    void run(const std::vector<Action>& actions, microseconds until) {
        pump_.start(clock_.now(), reads_);
        auto next = actions.begin();
        int runsWithoutTimePassing = 0;
        for (;;) {
            while (next != actions.end() && next->at <= clock_.sinceStart()) (next++)->act(pump_);
            pump_.run(clock_.now());
            std::optional<TimePoint> wake = pump_.nextWakeUp();
            const auto earliest = [&wake](std::optional<TimePoint> time) {
                if (time && (!wake || *time < *wake)) wake = time;
            };
            if (next != actions.end()) earliest(at(next->at));
            // As the event loop does, a port whose line is gone is no longer watched.
            if (reads_ == KeyerReads::Watched && pump_.state() != KeyerLinkState::LineGone) {
                earliest(port_.nextReadable(PortDescriptor));
            }
            if (!wake || *wake > at(until)) return;
            if (*wake <= clock_.now()) {
                ASSERT_LT(++runsWithoutTimePassing, 3)
                    << "the pump asks to run again at once, at " << clock_.sinceStart().count()
                    << " us, without anything to do";
            } else {
                runsWithoutTimePassing = 0;
            }
            clock_.advanceTo(*wake);
        }
    }

    FakeClock clock_;
    FakeSerialPort port_{nullptr, &clock_};
    KeyerLink link_{port_};
    testing::FakeCodePage codePage_;
    KeyerPump pump_;
    KeyerReads reads_;
};

class PumpScripts : public ::testing::TestWithParam<Script> {};

TEST_P(PumpScripts, WriteTheirBytesAtTheirTimes) {
    const Script& script = GetParam();
    PumpRun run(script.reads, script.keyer, script.timing);

    run.run(script.actions, script.until);

    EXPECT_THAT(run.port_.timedLine(), ElementsAreArray(script.writes));
    EXPECT_EQ(run.pump_.state(), script.state);
    // Idle once everything has gone: no timer, so no CPU.
    EXPECT_EQ(run.pump_.nextWakeUp(), std::nullopt);
}

KeyerPumpTiming withHeldBytesLimit(std::size_t bytes) {
    KeyerPumpTiming timing = KeyerTiming;
    timing.heldBytesLimit = bytes;
    return timing;
}

// A small bound on the characters ahead of the modelled keying keeps a script short.
KeyerPumpTiming withCharactersAhead(std::size_t characters) {
    KeyerPumpTiming timing = KeyerTiming;
    timing.charactersAhead = characters;
    return timing;
}

// A keyer whose only byte back, 500 ms after host open, is no answer to it: something is
// there, so host open is not repeated, and the wait gives up in its time.
Script noAnswer(const char* name, std::uint8_t reply) {
    return {name,
            KeyerReads::Polled,
            [reply](FakeSerialDevice& keyer) { keyer.sendsBack(us(500'000), {reply}); },
            {},
            us(6'000'000),
            {{us(0), HostOpen},
             {us(5'000'000), SetMode},
             {us(5'018'334), SetPins},
             {us(5'036'668), speed(12)}},
            KeyerLinkState::NotAnswering};
}

// Host open, written at 0, has left the line at 18,334, so at 20,000 the next command waits for
// the answer alone and not for the line.
const auto answersIn20Ms = [](FakeSerialDevice& keyer) { keyer.answersHostOpen(us(20'000)); };

const Script Scripts[] = {
    {"AKeyerThatAnswersAtOnceGetsTodaysStartUpAndThenTheKeysHeldMeanwhile",
     KeyerReads::Watched,
     answersIn20Ms,
     {text(us(5'000), u"Q")},
     us(1'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(65'835), byte('Q')}},
     KeyerLinkState::Talking},

    {"KeysTouchedBeforeTheAnswerFollowTheStartUpWithItsSpeed12TheirCommandsFirst",
     KeyerReads::Watched,
     answersIn20Ms,
     {text(us(5'000), u"Q"), command(us(10'000), keyer_code::setSpeed(14))},
     us(1'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(75'002), speed(14)},
      {us(84'169), byte('Q')}},
     KeyerLinkState::Talking},

    {"CommandsGoAheadOfTheTextNotYetWrittenInTheirOwnOrder",
     KeyerReads::Watched,
     answersIn20Ms,
     {text(us(100'000), u"ABCDEFGH"), command(us(120'000), keyer_code::setSpeed(14)),
      command(us(125'000), keyer_code::setSpeed(16))},
     us(1'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(100'000), byte('A')},
      {us(100'000), byte('B')},
      {us(109'167), byte('C')},
      {us(118'334), byte('D')},
      // Once the line has carried the two bytes on it.
      {us(136'668), speed(14)},
      {us(155'002), speed(16)},
      {us(164'169), byte('E')},
      {us(173'336), byte('F')},
      {us(182'503), byte('G')},
      {us(191'670), byte('H')}},
     KeyerLinkState::Talking},

    {"AShortWriteIsPacedByTheBytesTheLineTook",
     KeyerReads::Watched,
     [](FakeSerialDevice& keyer) { keyer.answersHostOpen(us(20'000)).acceptAtMost(1); },
     {text(us(5'000), u"QRS")},
     us(1'000'000),
     // Each command loses its second byte, so the line is free one byte time after it.
     {{us(0), {0x00}},
      {us(20'000), {0x0E}},
      {us(29'167), {0x09}},
      {us(38'334), {0x02}},
      {us(38'334), byte('Q')},
      {us(47'501), byte('R')},
      {us(56'668), byte('S')}},
     KeyerLinkState::Talking},

    {"TextGoesAtTheLinesPaceTwoBytesAhead",
     KeyerReads::Watched,
     answersIn20Ms,
     {text(us(100'000), u"cq de")},  // and in capitals
     us(1'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(100'000), byte('C')},
      {us(100'000), byte('Q')},
      {us(109'167), byte(' ')},
      {us(118'334), byte('D')},
      {us(127'501), byte('E')}},
     KeyerLinkState::Talking},

    {"ASilentKeyerGetsHostOpenFiveTimesThenTheStartUpAndTheKeysCommandsFirst",
     KeyerReads::Polled,
     nullptr,
     {text(us(100'000), u"Q"), command(us(200'000), keyer_code::setSpeed(14))},
     us(6'000'000),
     {{us(0), HostOpen},
      {us(1'000'000), HostOpen},
      {us(2'000'000), HostOpen},
      {us(3'000'000), HostOpen},
      {us(4'000'000), HostOpen},
      {us(5'000'000), SetMode},
      {us(5'018'334), SetPins},
      {us(5'036'668), speed(12)},
      {us(5'055'002), speed(14)},
      {us(5'064'169), byte('Q')}},
     KeyerLinkState::NotAnswering},

    {"AnAnswerAfterTheWaitGaveUpGetsTheWholeStartUpAgainWithTheCurrentSpeed",
     KeyerReads::Polled,
     [](FakeSerialDevice& keyer) { keyer.sendsBack(us(6'000'000), {23}); },
     // Polled and idle, the answer is read at the next key.
     {command(us(200'000), keyer_code::setSpeed(14)), text(us(6'500'000), u"E")},
     us(7'000'000),
     {{us(0), HostOpen},
      {us(1'000'000), HostOpen},
      {us(2'000'000), HostOpen},
      {us(3'000'000), HostOpen},
      {us(4'000'000), HostOpen},
      {us(5'000'000), SetMode},
      {us(5'018'334), SetPins},
      {us(5'036'668), speed(12)},
      {us(5'055'002), speed(14)},
      {us(6'500'000), HostOpen},
      {us(6'518'334), SetMode},
      {us(6'536'668), SetPins},
      {us(6'555'002), speed(14)},
      {us(6'564'169), byte('E')}},
     KeyerLinkState::Talking},

    {"AKeyerThatRebootedAnswersARepeatedHostOpenAndGetsTheWholeStartUpAgain",
     KeyerReads::Polled,
     [](FakeSerialDevice& keyer) { keyer.sendsBack(us(2'020'000), {23}); },
     {command(us(1'500'000), keyer_code::setSpeed(14)), text(us(1'600'000), u"Q")},
     us(3'000'000),
     {{us(0), HostOpen},
      {us(1'000'000), HostOpen},
      {us(2'000'000), HostOpen},
      // Read at the poll 10 ms after the one at the retry.
      {us(2'020'000), HostOpen},
      {us(2'038'334), SetMode},
      {us(2'056'668), SetPins},
      {us(2'075'002), speed(14)},
      {us(2'093'336), speed(14)},
      {us(2'102'503), byte('Q')}},
     KeyerLinkState::Talking},

    // A status, the speed knob's ends, and bytes that are no reply.
    noAnswer("AStatusByteIsNoAnswerItStopsTheRetriesAndTheWaitGivesUpInTime", 0xC0),
    noAnswer("TheSpeedKnobsLowestByteIsNoAnswer", 0x80),
    noAnswer("TheSpeedKnobsHighestByteIsNoAnswer", 0xBF),
    noAnswer("AByteE0IsNoAnswer", 0xE0),
    noAnswer("AByteFFIsNoAnswer", 0xFF),

    {"WhileTheKeyerSaysStopTextWaitsAndACommandGoes",
     KeyerReads::Watched,
     [](FakeSerialDevice& keyer) {
         keyer.answersHostOpen(us(20'000));
         // D went at 118,334, just before this, and E would have been due at 127,501. The line is
         // empty from 136,668, so the command at 150,000 goes without delay although the text is
         // held.
         keyer.sendsBack(us(120'000), {0xC5});  // busy, stop sending
         // A status without the stop releases the text. The line has long been empty by then, so E
         // and F go together and the usual pace resumes with G.
         keyer.sendsBack(us(300'000), {0xC4});  // busy
     },
     {text(us(100'000), u"ABCDEFGH"), command(us(150'000), keyer_code::setSpeed(14))},
     us(1'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(100'000), byte('A')},
      {us(100'000), byte('B')},
      {us(109'167), byte('C')},
      {us(118'334), byte('D')},
      {us(150'000), speed(14)},
      {us(300'000), byte('E')},
      {us(300'000), byte('F')},
      {us(309'167), byte('G')},
      {us(318'334), byte('H')}},
     KeyerLinkState::Talking},

    {"RxDropsTheWaitingTextAndGoesAtOnceAheadOfTheQueue",
     KeyerReads::Watched,
     answersIn20Ms,
     {text(us(100'000), u"ABCDEFGH"), command(us(100'500), keyer_code::setSpeed(14)),
      command(us(110'000), keyer_code::ClearBuffer)},
     us(1'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(100'000), byte('A')},
      {us(100'000), byte('B')},
      // The speed waits for the line, and so does the text behind it, which 0A drops;
      // with two bytes still on the line, 0A has left it 17.5 ms after the touch.
      {us(110'000), {0x0A}},
      {us(127'501), speed(14)}},
     KeyerLinkState::Talking},

    {"RxWhileTheKeyerSaysStopGoesAtOnceAndTheNextTextGoesAgain",
     KeyerReads::Watched,
     [](FakeSerialDevice& keyer) {
         keyer.answersHostOpen(us(20'000));
         // This falls between B at 100,000 and C, due at 109,167, so C is never written. No later
         // status lifts the stop: K going out at 300,000 shows that the clear command itself ends
         // the hold.
         keyer.sendsBack(us(105'000), {0xC5});
     },
     {text(us(100'000), u"ABCDEFGH"), command(us(200'000), keyer_code::ClearBuffer),
      text(us(300'000), u"K")},
     us(1'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(100'000), byte('A')},
      {us(100'000), byte('B')},
      {us(200'000), {0x0A}},
      {us(300'000), byte('K')}},
     KeyerLinkState::Talking},

    {"ABreakInDropsTheWaitingTextButNotTheCommands",
     KeyerReads::Watched,
     [](FakeSerialDevice& keyer) {
         keyer.answersHostOpen(us(20'000));
         // C went at 109,167, so D, E and F are dropped. The speed command stays queued until A, B
         // and C have left the line: 100,000 + 3 x 9,167 = 127,501.
         keyer.sendsBack(us(115'000), {0xC6});  // busy, break-in
     },
     {text(us(100'000), u"ABCDEF"), command(us(100'500), keyer_code::setSpeed(14))},
     us(1'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(100'000), byte('A')},
      {us(100'000), byte('B')},
      // Still waiting for the line when the text behind it is dropped.
      {us(118'334), speed(14)}},
     KeyerLinkState::Talking},

    {"TextThatWouldHoldMoreThanTheLimitIsNotQueuedAndWhatWaitsIsKept",
     KeyerReads::Watched,
     [](FakeSerialDevice& keyer) {
         keyer.answersHostOpen(us(20'000));
         keyer.sendsBack(us(80'000), {0xC5});   // busy, stop sending
         keyer.sendsBack(us(300'000), {0xC4});  // busy
     },
     // Eight bytes at most: six held, three more would be nine, two more are eight.
     {text(us(100'000), u"ABCDEF"), text(us(110'000), u"GHI"), text(us(120'000), u"XY"),
      command(us(130'000), keyer_code::setSpeed(14))},
     us(1'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(130'000), speed(14)},
      {us(300'000), byte('A')},
      {us(300'000), byte('B')},
      {us(309'167), byte('C')},
      {us(318'334), byte('D')},
      {us(327'501), byte('E')},
      {us(336'668), byte('F')},
      {us(345'835), byte('X')},
      {us(355'002), byte('Y')}},
     KeyerLinkState::Talking,
     withHeldBytesLimit(8)},

    // A loopback plug or a terminal that echoes: its echo of host open is no answer, nor that
    // anything is there, and neither is the echo of the key touched after the wait gave up.
    {"AnEchoingTerminalIsNoKeyerAtTheStartNorWhenAKeyIsTouched",
     KeyerReads::Watched,
     [](FakeSerialDevice& device) { device.echoes(us(500)); },
     {text(us(5'500'000), u"Q")},
     us(7'000'000),
     {{us(0), HostOpen},
      {us(1'000'000), HostOpen},
      {us(2'000'000), HostOpen},
      {us(3'000'000), HostOpen},
      {us(4'000'000), HostOpen},
      {us(5'000'000), SetMode},
      {us(5'018'334), SetPins},
      {us(5'036'668), speed(12)},
      {us(5'500'000), byte('Q')}},
     KeyerLinkState::NotAnswering},

    {"ALoopbackPlugAtTheLinesPaceReadByPollingIsNoKeyerEither",
     KeyerReads::Polled,
     [](FakeSerialDevice& device) { device.echoes(us(18'334)); },
     {text(us(5'500'000), u"Q")},
     us(7'000'000),
     {{us(0), HostOpen},
      {us(1'000'000), HostOpen},
      {us(2'000'000), HostOpen},
      {us(3'000'000), HostOpen},
      {us(4'000'000), HostOpen},
      {us(5'000'000), SetMode},
      {us(5'018'334), SetPins},
      {us(5'036'668), speed(12)},
      {us(5'500'000), byte('Q')}},
     KeyerLinkState::NotAnswering},

    // The same byte long after it was written is what the keyer says: here its answer.
    {"AByteLikeOneWrittenLongBeforeIsAnAnswer",
     KeyerReads::Polled,
     [](FakeSerialDevice& keyer) { keyer.sendsBack(us(500'000), {0x02}); },
     {},
     us(1'000'000),
     {{us(0), HostOpen}, {us(500'000), SetMode}, {us(518'334), SetPins}, {us(536'668), speed(12)}},
     KeyerLinkState::Talking},

    {"ALineThatGoesAwayIsNeitherReadNorWrittenAgain",
     KeyerReads::Watched,
     [](FakeSerialDevice& keyer) {
         keyer.answersHostOpen(us(20'000));
         // C is already written and D would be due at 118,334, so the loss falls between two
         // writes. The K at 200,000 checks that later keys do not revive the line.
         keyer.goesAwayAt(us(110'000));
     },
     {text(us(100'000), u"ABCDEF"), text(us(200'000), u"K")},
     us(1'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(100'000), byte('A')},
      {us(100'000), byte('B')},
      {us(109'167), byte('C')}},
     KeyerLinkState::LineGone},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants each one
// unique, so the scripts' name fields must keep to that.
INSTANTIATE_TEST_SUITE_P(Keyers, PumpScripts, ::testing::ValuesIn(Scripts),
                         [](const auto& info) { return std::string(info.param.name); });

// The modelled keying, with a bound of three characters ahead of it, at 12 wpm unless a
// script sets another speed: an E takes 400 ms with the gap after it, a T 600 ms, and
// each character is keyed from when the line has carried it or the one before it is
// keyed, whichever is later. The start-up's speed has left the line at 75002 us.
const Script KeyingScripts[] = {
    {"TextGoesWhileFewerThanTheBoundAreAheadOfTheKeyingThenAsEachIsKeyed",
     KeyerReads::Watched,
     answersIn20Ms,
     {text(us(100'000), u"EEEEE")},
     us(3'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      // Keyed from 109167, 509167 and 909167 as they arrive behind each other.
      {us(100'000), byte('E')},
      {us(100'000), byte('E')},
      {us(109'167), byte('E')},
      // Three ahead: the fourth once the first is keyed, the fifth once the second is.
      {us(509'167), byte('E')},
      {us(909'167), byte('E')}},
     KeyerLinkState::Talking,
     withCharactersAhead(3)},

    {"WhileTheLineStallsTextGoesAtTheKeyingsPaceAtTheSpeedLastWritten",
     KeyerReads::Watched,
     [](FakeSerialDevice& keyer) {
         keyer.answersHostOpen(us(20'000));
         keyer.sendsBack(us(110'000), {0xC4});  // busy, and then not a word
     },
     {command(us(90'000), keyer_code::setSpeed(30)), text(us(100'000), u"TTTTTT")},
     us(3'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      // Carried by 108334: a T takes 240 ms at 30 wpm, keyed from 117501, 357501, 597501.
      {us(90'000), speed(30)},
      {us(100'000), byte('T')},
      {us(108'334), byte('T')},
      {us(117'501), byte('T')},
      {us(357'501), byte('T')},
      {us(597'501), byte('T')},
      {us(837'501), byte('T')}},
     KeyerLinkState::Talking,
     withCharactersAhead(3)},

    {"AStopThatArrivesLateStillHoldsTheTextTheKeyingWouldLetGo",
     KeyerReads::Watched,
     [](FakeSerialDevice& keyer) {
         keyer.answersHostOpen(us(20'000));
         keyer.sendsBack(us(700'000), {0xC5});    // busy, stop sending: a slow line's
         keyer.sendsBack(us(1'500'000), {0xC4});  // busy
     },
     {text(us(100'000), u"EEEEEE")},
     us(3'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(100'000), byte('E')},
      {us(100'000), byte('E')},
      {us(109'167), byte('E')},
      {us(509'167), byte('E')},
      // The keying would let the fifth go at 909167; by 1500000 the model holds only the
      // fourth (to 1709167) and the fifth, so the sixth follows at the line's pace.
      {us(1'500'000), byte('E')},
      {us(1'500'000), byte('E')}},
     KeyerLinkState::Talking,
     withCharactersAhead(3)},

    {"RxEmptiesTheModelledKeyingSoTheNextTextGoesAtOnce",
     KeyerReads::Watched,
     answersIn20Ms,
     {text(us(100'000), u"EEEEEE"), command(us(200'000), keyer_code::ClearBuffer),
      text(us(300'000), u"EEEE")},
     us(3'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(100'000), byte('E')},
      {us(100'000), byte('E')},
      {us(109'167), byte('E')},
      {us(200'000), {0x0A}},
      // Not at 509167: the keyer holds nothing. Three again, and the fourth once the first
      // of them (from 309167) is keyed.
      {us(300'000), byte('E')},
      {us(300'000), byte('E')},
      {us(309'167), byte('E')},
      {us(709'167), byte('E')}},
     KeyerLinkState::Talking,
     withCharactersAhead(3)},

    {"ABreakInEmptiesTheModelledKeyingToo",
     KeyerReads::Watched,
     [](FakeSerialDevice& keyer) {
         keyer.answersHostOpen(us(20'000));
         keyer.sendsBack(us(150'000), {0xC6});  // busy, break-in
         keyer.sendsBack(us(160'000), {0xC0});  // idle
     },
     {text(us(100'000), u"EEEEEE"), text(us(300'000), u"EEEE")},
     us(3'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(100'000), byte('E')},
      {us(100'000), byte('E')},
      {us(109'167), byte('E')},
      {us(300'000), byte('E')},
      {us(300'000), byte('E')},
      {us(309'167), byte('E')},
      {us(709'167), byte('E')}},
     KeyerLinkState::Talking,
     withCharactersAhead(3)},

    {"ANewStartEmptiesTheModelledKeyingSoTextAfterItGoesAtOnce",
     KeyerReads::Watched,
     answersIn20Ms,
     {text(us(100'000), u"EEEEEE"), restart(us(200'000)), text(us(300'000), u"EEEE")},
     us(3'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      {us(100'000), byte('E')},
      {us(100'000), byte('E')},
      {us(109'167), byte('E')},
      // The port opened again: a new keyer, or one that lost the line, holds nothing of the
      // text before, which would keep it till 1309167.
      {us(200'000), HostOpen},
      {us(220'000), SetMode},
      {us(238'334), SetPins},
      {us(256'668), speed(12)},
      {us(300'000), byte('E')},
      {us(300'000), byte('E')},
      {us(309'167), byte('E')},
      {us(709'167), byte('E')}},
     KeyerLinkState::Talking,
     withCharactersAhead(3)},

    {"TheShippedTimingLetsSixteenCharactersAheadOfTheKeying",
     KeyerReads::Watched,
     answersIn20Ms,
     {text(us(100'000), u"EEEEEEEEEEEEEEEEEE")},
     us(3'000'000),
     {{us(0), HostOpen},
      {us(20'000), SetMode},
      {us(38'334), SetPins},
      {us(56'668), speed(12)},
      // Sixteen at the line's pace, the first keyed from 109167...
      {us(100'000), byte('E')},
      {us(100'000), byte('E')},
      {us(109'167), byte('E')},
      {us(118'334), byte('E')},
      {us(127'501), byte('E')},
      {us(136'668), byte('E')},
      {us(145'835), byte('E')},
      {us(155'002), byte('E')},
      {us(164'169), byte('E')},
      {us(173'336), byte('E')},
      {us(182'503), byte('E')},
      {us(191'670), byte('E')},
      {us(200'837), byte('E')},
      {us(210'004), byte('E')},
      {us(219'171), byte('E')},
      {us(228'338), byte('E')},
      // ...then each once one of them is keyed.
      {us(509'167), byte('E')},
      {us(909'167), byte('E')}},
     KeyerLinkState::Talking},

    {"AKeyerThatNeverAnsweredGetsTextAtTheLinesPaceWhateverItsKeyingMightBe",
     KeyerReads::Polled,
     nullptr,
     {text(us(5'100'000), u"EEEEE")},
     us(6'000'000),
     {{us(0), HostOpen},
      {us(1'000'000), HostOpen},
      {us(2'000'000), HostOpen},
      {us(3'000'000), HostOpen},
      {us(4'000'000), HostOpen},
      {us(5'000'000), SetMode},
      {us(5'018'334), SetPins},
      {us(5'036'668), speed(12)},
      {us(5'100'000), byte('E')},
      {us(5'100'000), byte('E')},
      {us(5'109'167), byte('E')},
      {us(5'118'334), byte('E')},
      {us(5'127'501), byte('E')}},
     KeyerLinkState::NotAnswering,
     withCharactersAhead(3)},
};

INSTANTIATE_TEST_SUITE_P(ModelledKeying, PumpScripts, ::testing::ValuesIn(KeyingScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// The keyer's last status said "stop sending", and text waits for it.
bool textHeldByTheKeyer(const KeyerPump& pump) {
    return pump.lastStatus() && pump.lastStatus()->reply.stopSending && pump.textBytesWaiting() > 0;
}

TEST(KeyerPump, WhilePolledItWakesToReadOnlyWhileItWaitsForTheKeyer) {
    const auto keyer = [](FakeSerialDevice& device) {
        device.answersHostOpen(us(20'000));
        device.sendsBack(us(110'000), {0xC5});
    };
    PumpRun polled(KeyerReads::Polled, keyer);
    polled.run({text(us(100'000), u"ABCDEFGH")}, us(200'000));

    // The text is held: the pump reads again a poll interval after its last run.
    EXPECT_TRUE(textHeldByTheKeyer(polled.pump_));
    EXPECT_EQ(polled.pump_.nextWakeUp(), polled.clock_.now() + KeyerTiming.pollInterval);

    // Watched, the same wait needs no timer: the port's bytes wake the loop.
    PumpRun watched(KeyerReads::Watched, keyer);
    watched.run({text(us(100'000), u"ABCDEFGH")}, us(200'000));
    EXPECT_TRUE(textHeldByTheKeyer(watched.pump_));
    EXPECT_EQ(watched.pump_.nextWakeUp(), std::nullopt);
}

// --- leaving host mode -----------------------------------------------------------------------

TEST(KeyerPump, LeavingHostModeDropsWhatWaitsAndWritesHostCloseAtOnce) {
    PumpRun run(KeyerReads::Watched, answersIn20Ms);
    run.run({text(us(100'000), u"ABCDEFGH"), command(us(100'500), keyer_code::setSpeed(14))},
            us(100'500));
    const std::size_t writesBefore = run.port_.writes().size();

    // Two bytes are still on the line; host close follows them at once.
    const std::optional<TimePoint> carried = run.pump_.leaveHostMode(run.clock_.now());

    const auto line = run.port_.timedLine();
    ASSERT_EQ(line.size(), writesBefore + 1);
    EXPECT_EQ(line.back(), TimedWrite(us(100'500), Bytes{0x00, 0x03}));
    EXPECT_EQ(carried, at(us(100'000) + 4 * KeyerTiming.byteTime));
    EXPECT_EQ(run.pump_.state(), KeyerLinkState::NoConnection);

    // Nothing more: a second ending, the keys and the keyer's bytes write nothing.
    EXPECT_EQ(run.pump_.leaveHostMode(run.clock_.now()), std::nullopt);
    run.pump_.sendText(u"Q");
    run.pump_.run(run.clock_.now() + std::chrono::seconds(1));
    EXPECT_EQ(run.port_.writes().size(), writesBefore + 1);
    EXPECT_EQ(run.pump_.nextWakeUp(), std::nullopt);
}

// The run stops before the first retry at 1,000,000, so a single host open has gone out and its
// answer is still awaited. The Q waiting for that answer is dropped.
TEST(KeyerPump, LeavingHostModeWhileTheAnswerIsAwaitedStillWritesHostClose) {
    PumpRun run(KeyerReads::Polled, nullptr);
    run.run({text(us(100'000), u"Q")}, us(300'000));

    // Host open left the line at 18,334, so only the two bytes of host close count, from now on.
    EXPECT_EQ(run.pump_.leaveHostMode(run.clock_.now()),
              run.clock_.now() + 2 * KeyerTiming.byteTime);
    EXPECT_THAT(run.port_.line(), ElementsAreArray(Bytes{0x00, 0x02, 0x00, 0x03}));
}

TEST(KeyerPump, WithoutAConnectionOrOnceTheLineIsGoneNothingIsWrittenEver) {
    for (const bool lineGone : {false, true}) {
        SCOPED_TRACE(lineGone ? "line gone" : "no connection");
        FakeClock clock;
        FakeSerialPort port(nullptr, &clock);
        port.addPort(u"COM5").goesAwayAt(us(0));
        KeyerLink link(port);
        if (lineGone) link.openPort(u"COM5", KeyerSerialSettings);
        testing::FakeCodePage codePage;
        KeyerPump pump(link, codePage);

        pump.start(clock.now(), KeyerReads::Polled);
        pump.run(clock.now());
        pump.sendText(u"CQ");
        pump.sendCommand(*findKeyerCommand(keyer_code::ClearBuffer));
        pump.run(clock.now());

        EXPECT_EQ(pump.state(), lineGone ? KeyerLinkState::LineGone : KeyerLinkState::NoConnection);
        EXPECT_EQ(pump.nextWakeUp(), std::nullopt);
        EXPECT_EQ(pump.leaveHostMode(clock.now()), std::nullopt);
        EXPECT_THAT(port.line(), IsEmpty());
    }
}

// --- the line's time -------------------------------------------------------------------------

TEST(ByteTime, IsTheBitsOfAByteAtTheBaudRateRoundedUp) {
    struct Case {
        SerialSettings settings;
        microseconds time;
    };
    SerialSettings oneStopBit;
    oneStopBit.stopBits = 1.0f;
    oneStopBit.baudRate = 9600;
    SerialSettings evenParity;
    evenParity.parity = 2;
    SerialSettings oneAndAHalf;
    // Half a stop bit has to count: 1 + 5 + 1.5 = 7.5 bits give 6,250 us, while a sum cut to 7
    // whole bits would give 5,834.
    oneAndAHalf.stopBits = 1.5f;
    oneAndAHalf.dataBits = 5;
    for (const Case& c : {Case{KeyerSerialSettings, us(9'167)},  // 11 bits at 1200 baud
                          Case{oneStopBit, us(1'042)},           // 10 bits at 9600
                          Case{evenParity, us(10'000)},          // 12 bits at 1200
                          Case{oneAndAHalf, us(6'250)}}) {       // 7.5 bits at 1200
        EXPECT_EQ(byteTimeOf(c.settings), c.time);
    }
    // Ties the pump's own constant to the figure on which the times in the scripts are built; if
    // it changed, they would all have to be worked out again.
    EXPECT_EQ(KeyerTiming.byteTime, us(9'167));
}

}  // namespace
}  // namespace pelorin
