// What the simulated keyer sends back and when: the answer to host open, its status bytes,
// the paddle's break-in and a reboot when the line is opened, as scripts on a virtual clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <variant>

#include "tests/tools/keyer_sim/keyer_run.h"
#include "tools/keyer-sim/simulated_keyer.h"

namespace pelorin::keyersim {
namespace {

using namespace pelorin::keyersim::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A hold of zero is a touch let go at once: the break-in still happens, and the idle status
// follows at the same time.
struct PaddleAt {
    Micros held{0};
};
// Carries no data; its type alone tells play to open the line.
struct LineOpened {};

// One step of a script: bytes from the host, a touch of the paddle, or an open of the line.
struct Step {
    Micros at;
    std::variant<Bytes, PaddleAt, LineOpened> what;
};

// Sets both marks by hand, so that a case can place them apart from the thirds that
// KeyerBehaviour::withBuffer derives from the capacity.
KeyerBehaviour withBuffer(std::size_t capacity, std::size_t stopAbove, std::size_t resumeBelow) {
    KeyerBehaviour behaviour;
    behaviour.capacity = capacity;
    behaviour.stopAbove = stopAbove;
    behaviour.resumeBelow = resumeBelow;
    return behaviour;
}

KeyerBehaviour silent() {
    KeyerBehaviour behaviour;
    behaviour.silent = true;
    return behaviour;
}

KeyerBehaviour keyingLowerCase() {
    KeyerBehaviour behaviour;
    behaviour.keysLowerCase = true;
    return behaviour;
}

// A keyer reboots on an open only if its behaviour has a boot time; zero stands for a boot that
// takes no time, not for no reboot.
KeyerBehaviour rebootingFor(Micros boot) {
    KeyerBehaviour behaviour;
    behaviour.rebootOnOpen = boot;
    return behaviour;
}

// Steps are played in the order written and are not sorted, so steps at the same time, such as
// startup and then text at 0, take effect in that order.
void play(KeyerRun& run, const std::vector<Step>& script, Micros until) {
    for (const Step& step : script) {
        std::visit(
            [&](const auto& what) {
                using Kind = std::decay_t<decltype(what)>;
                // The choice has to be made at compile time: only PaddleAt has a held member, so a
                // plain if would not compile for the other kinds. A kind added to the variant
                // without its own branch would land in the last one and be played as an open of
                // the line.
                if constexpr (std::is_same_v<Kind, Bytes>) {
                    run.feed(step.at, what);
                } else if constexpr (std::is_same_v<Kind, PaddleAt>) {
                    run.paddle(step.at, what.held);
                } else {
                    run.opened(step.at);
                }
            },
            step.what);
    }
    // Lets the keying that the last step began run on; without it the status bytes that fall after
    // the script would be missing.
    run.until(until);
}

// At 20 wpm a dot is 60 ms: E is keyed in 60 ms and followed by a gap of 180 (240 in all),
// T in 180 and 180 (360).
struct SentCase {
    const char* name;
    KeyerBehaviour behaviour;
    std::vector<Step> script;
    // The whole list of bytes sent back, in order: one byte too many fails the case just as a
    // missing one does.
    std::vector<Sent> expected;
    friend void PrintTo(const SentCase& c, std::ostream* out) { *out << c.name; }
};

class SentBack : public ::testing::TestWithParam<SentCase> {};

TEST_P(SentBack, AreTheseBytesAtTheseTimes) {
    const SentCase& c = GetParam();
    KeyerRun run(c.behaviour);
    // A minute is far beyond the last byte expected in the table, at 1920 ms, so a stray late byte
    // would be caught as well.
    play(run, c.script, ms(60'000));
    EXPECT_THAT(run.sent(), ElementsAreArray(c.expected));
}

// Times add up from 240 ms for each E. With marks 4 and 2, seven E leave 6 waiting at 0; five have
// left by 1200, so 1 waits and C4 replaces C5; the last ends at 7 x 240 = 1680. Clearing the
// buffer at 100 lets the current E finish, hence idle at 240, whereas the paddle cuts it at once.
// When text waits for the paddle's release, C4 follows C2 with no C0 between: T starts at 400 and
// ends at 760. A boot of 1000 begun at 100 is over before the bytes that come at 1100 are read.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SentBack,
    ::testing::Values(
        SentCase{"TheVersionThenBusyWhenKeyingStartsAndIdleWhenItEnds",
                 {},
                 {{ms(0), startup(20)}, {ms(100), text("EE")}},
                 {{ms(0), 23}, {ms(100), 0xC4}, {ms(580), 0xC0}}},
        // 6 characters: "stop sending" above 4 waiting, cleared below 2. The first E is keyed
        // at once, so 6 wait; one leaves every 240 ms.
        SentCase{"StopSendingAboveItsMarkClearedBelowTheOther",
                 withBuffer(6, 4, 2),
                 {{ms(0), startup(20)}, {ms(0), text("EEEEEEE")}},
                 {{ms(0), 23}, {ms(0), 0xC4}, {ms(0), 0xC5}, {ms(1200), 0xC4}, {ms(1680), 0xC0}}},
        // Exactly 4 wait: at the mark, not above it.
        SentCase{"NoStopSendingAtItsMark",
                 withBuffer(6, 4, 2),
                 {{ms(0), startup(20)}, {ms(0), text("EEEEE")}},
                 {{ms(0), 23}, {ms(0), 0xC4}, {ms(1200), 0xC0}}},
        SentCase{"TheDefaultMarksAreTwoThirdsAndOneThirdOfTheBuffer",
                 KeyerBehaviour::withBuffer(9),
                 {{ms(0), startup(20)}, {ms(0), text("EEEEEEEE")}},
                 // 7 wait: more than 6; fewer than 3 after 5 have left.
                 {{ms(0), 23}, {ms(0), 0xC4}, {ms(0), 0xC5}, {ms(1200), 0xC4}, {ms(1920), 0xC0}}},
        SentCase{"ClearBufferTakesStopSendingBack",
                 withBuffer(6, 4, 2),
                 {{ms(0), startup(20)}, {ms(0), text("EEEEEEE")}, {ms(100), Bytes{0x0A}}},
                 {{ms(0), 23}, {ms(0), 0xC4}, {ms(0), 0xC5}, {ms(100), 0xC4}, {ms(240), 0xC0}}},
        SentCase{"NothingBeforeHostOpenButTheEchoOfAnAdminCommand",
                 {},
                 {{ms(0), text("EEE")}, {ms(10), Bytes{0x02, 0x14, 0x00, 0x04, 0x41}}},
                 {{ms(10), 0x41}}},
        SentCase{"NothingAfterHostCloseWhileTheBufferIsKeyedOut",
                 {},
                 {{ms(0), startup(20)}, {ms(0), text("EE")}, {ms(10), Bytes{0x00, 0x03}}},
                 {{ms(0), 23}, {ms(0), 0xC4}}},
        SentCase{"HostOpenAgainWhileBusyIsAnsweredAndToldTheState",
                 {},
                 {{ms(0), startup(20)},
                  {ms(0), text("EE")},
                  {ms(10), Bytes{0x00, 0x03}},
                  {ms(100), Bytes{0x00, 0x02}}},
                 {{ms(0), 23}, {ms(0), 0xC4}, {ms(100), 23}, {ms(100), 0xC4}, {ms(480), 0xC0}}},
        SentCase{"ASilentKeyerSendsNothing",
                 silent(),
                 {{ms(0), startup(20)}, {ms(0), text("EEEEEE")}, {ms(10), Bytes{0x00, 0x04, 0x41}}},
                 {}},
        SentCase{
            "LowerCaseIsIgnored", {}, {{ms(0), startup(20)}, {ms(0), text("eee")}}, {{ms(0), 23}}},
        SentCase{"LowerCaseIsKeyedWhenTheKeyerKeysIt",
                 keyingLowerCase(),
                 {{ms(0), startup(20)}, {ms(0), text("e")}},
                 {{ms(0), 23}, {ms(0), 0xC4}, {ms(240), 0xC0}}},
        SentCase{"ThePaddleReportsBreakInThenTheStateThatFollows",
                 {},
                 {{ms(0), startup(20)}, {ms(0), text("EEEE")}, {ms(100), PaddleAt{}}},
                 {{ms(0), 23}, {ms(0), 0xC4}, {ms(100), 0xC2}, {ms(100), 0xC0}}},
        SentCase{"WhileThePaddleIsHeldTextWaitsAndIsKeyedWhenItIsLetGo",
                 {},
                 {{ms(0), startup(20)},
                  {ms(0), text("E")},
                  {ms(100), PaddleAt{ms(300)}},
                  {ms(200), text("T")}},
                 {{ms(0), 23}, {ms(0), 0xC4}, {ms(100), 0xC2}, {ms(400), 0xC4}, {ms(760), 0xC0}}},
        // The reboot cuts the keying without a word (out of host mode); the host open that
        // comes while it boots is lost, the one after is answered.
        SentCase{"AKeyerThatRebootsOnOpenAnswersOnlyOnceItHasBooted",
                 rebootingFor(ms(1000)),
                 {{ms(0), startup(20)},
                  {ms(0), text("EEE")},
                  {ms(100), LineOpened{}},
                  {ms(500), startup(20)},
                  {ms(1100), startup(20)},
                  {ms(1100), text("E")}},
                 {{ms(0), 23}, {ms(0), 0xC4}, {ms(1100), 23}, {ms(1100), 0xC4}, {ms(1340), 0xC0}}},
        SentCase{"AnOpenChangesNothingForAKeyerThatDoesNotReboot",
                 {},
                 {{ms(0), startup(20)}, {ms(100), LineOpened{}}, {ms(200), text("E")}},
                 {{ms(0), 23}, {ms(200), 0xC4}, {ms(440), 0xC0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SentBack, EachByteHasALineWithWhatItMeans) {
    // A buffer of 3 puts the marks at 2 and 1. The first of the four E is keyed at once and 3
    // wait, which is above 2, so C5 follows C4. By 300 ms 2 still wait, too many to clear "stop
    // sending"; the paddle empties the buffer and ends it.
    KeyerRun run(KeyerBehaviour::withBuffer(3));
    play(run,
         {{ms(0), startup(20)},
          {ms(0), text("EEEE")},
          {ms(10), Bytes{0x00, 0x04, 0x5A}},
          {ms(300), PaddleAt{}}},
         ms(1000));
    std::vector<std::string> sent;
    for (const std::string& line : run.transcript) {
        // The time fills the first 9 characters of a line, so a match at exactly 9 picks the lines
        // for sent bytes and not ones that have the word further on.
        if (line.find("  sent ") == 9) sent.push_back(line);
    }
    EXPECT_THAT(sent,
                ElementsAre("    0.000  sent 17 (version 23)", "    0.000  sent C4 (busy)",
                            "    0.000  sent C5 (busy, stop sending)", "    0.010  sent 5A (echo)",
                            "    0.300  sent C2 (break-in)", "    0.300  sent C0 (idle)"));
    // 0xD7 is 0xC0 with all four flags set, named from the highest down: 0x10 waiting, 0x04 busy,
    // 0x02 break-in, 0x01 stop sending.
    EXPECT_EQ(describeStatus(0xD7), "waiting, busy, break-in, stop sending");
}

TEST(Paddle, CutsTheSignBeingKeyedAndClearsTheBuffer) {
    KeyerRun run;
    play(run, {{ms(0), startup(20)}, {ms(0), text("TEST")}, {ms(100), PaddleAt{ms(50)}}}, ms(5000));
    // One key down in five seconds shows that the dropped E, S and T are not keyed after the
    // paddle is let go at 150.
    EXPECT_THAT(run.keyDowns(), ElementsAre(ms(0)));
    EXPECT_THAT(run.keyUps(), ElementsAre(ms(100)));  // the dash of T lasted 100 of its 180 ms
    // Keying counts as over at the touch, not at the release 50 ms later.
    EXPECT_THAT(run.timesOf<event::Idle>(), ElementsAre(ms(100)));
    // The list from reported holds no lines for sent bytes; those are checked through sent and the
    // transcript.
    EXPECT_THAT(run.reported(),
                ElementsAre("    0.000  host open", "    0.000  mode 12: iambic A, autospace",
                            "    0.000  pin configuration 0C: key outputs 1 and 2, sidetone off, "
                            "PTT off",
                            "    0.000  speed 20 wpm", "    0.000  keying T   -",
                            "    0.100  paddle touched: break-in, 3 characters dropped",
                            "    0.150  paddle let go"));
    EXPECT_EQ(run.keyer.buffered(), 0u);
}

// The first touch holds until 400. The second would end at 250 and must not shorten that, so the E
// that comes at 250 waits until 400 and ends at 640. The second touch sends no further C2, as the
// break-in is already on.
TEST(Paddle, AgainWhileHeldHoldsUntilTheLaterRelease) {
    KeyerRun run;
    play(run,
         {{ms(0), startup(20)},
          {ms(100), PaddleAt{ms(300)}},
          {ms(200), PaddleAt{ms(50)}},
          {ms(250), text("E")}},
         ms(5000));
    EXPECT_THAT(run.sent(), ElementsAre(Sent{ms(0), 23}, Sent{ms(100), 0xC2}, Sent{ms(400), 0xC4},
                                        Sent{ms(640), 0xC0}));
}

// Each open starts the boot afresh: the one at 20 moves its end from 1010 to 1020. The startup at
// 500 falls inside and its 8 bytes are lost, so neither its speed of 12 nor the earlier 30
// remains. The E at 1020 is read after the boot has ended, but is ignored because host mode has
// not been opened again.
TEST(Reboot, StartsAsAtPowerUpAndLosesWhatArrivesWhileItBoots) {
    KeyerRun run(rebootingFor(ms(1000)));
    play(run,
         {{ms(0), startup(30)},
          {ms(0), text("EE")},
          {ms(10), LineOpened{}},
          {ms(20), LineOpened{}},  // the probe's second open
          {ms(500), startup(12)},
          {ms(1020), text("E")}},
         ms(1020));
    EXPECT_FALSE(run.keyer.hostMode());
    EXPECT_EQ(run.keyer.speedWpm(), PowerUpSpeedWpm);
    EXPECT_EQ(run.keyer.mode(), PowerUpMode);
    EXPECT_EQ(run.keyer.pinConfiguration(), PowerUpPinConfiguration);
    EXPECT_THAT(run.keyUps(), ElementsAre(ms(10)));  // the first E's 40 ms dot, cut at 10
    const std::vector<std::string> reported = run.reported();
    // Only the last four lines matter here; those before come from the first startup and its
    // keying. The parentheses make a vector of the range, where braces would make one of two
    // iterators. The first reboot drops 1 character, not 2, because the E being keyed had already
    // left the buffer.
    EXPECT_THAT(std::vector(reported.end() - 4, reported.end()),
                ElementsAre("    0.010  reboot (the line was opened): power-up state, out of host "
                            "mode, 1 character dropped",
                            "    0.020  reboot (the line was opened): power-up state, out of host "
                            "mode, 0 characters dropped",
                            "    1.020  booted: 8 bytes lost while booting",
                            "    1.020  ignored 45 \"E\": not in host mode"));
    run.keyer.finish(ms(2000));
    // The totals cover the whole run and survive a reboot. The E that was cut short counts as
    // keyed, and the E ignored at 1020 counts neither as keyed nor as dropped.
    EXPECT_EQ(run.reported().back(),
              "    2.000  end: keyed \"E\" (1 character), 1 dropped, 8 bytes lost while booting");
}

TEST(Reboot, ThatTakesNoTimeIsOverAtOnce) {
    KeyerRun run(rebootingFor(Micros{0}));
    play(run, {{ms(0), startup(20)}, {ms(10), LineOpened{}}, {ms(10), startup(20)}}, ms(100));
    EXPECT_TRUE(run.keyer.hostMode());
    // No end of boot may be left pending, or the simulator would wake for it; the startup at the
    // same 10 ms is therefore answered and not lost.
    EXPECT_FALSE(run.keyer.nextDeadline());
    EXPECT_THAT(run.sent(), ElementsAre(Sent{ms(0), 23}, Sent{ms(10), 23}));
}

// The ignored letters take up no time: the space starts at 0 and, lasting 240 ms, puts the E at
// 240. Each ignored letter has its own line when it arrives, and the total appears only once
// finish is called.
TEST(LowerCase, IsIgnoredWithALineEachAndCountedAtTheEnd) {
    KeyerRun run;
    play(run, {{ms(0), startup(20)}, {ms(0), text("cq E")}}, ms(5000));
    run.keyer.finish(ms(5000));
    const std::vector<std::string> reported = run.reported();
    // Skips the four lines that startup brings: host open, mode, pin configuration and speed. A
    // further line reported by startup would shift this count.
    EXPECT_THAT(std::vector(reported.begin() + 4, reported.end()),
                ElementsAre("    0.000  ignored 63 \"c\": lower case",
                            "    0.000  ignored 71 \"q\": lower case", "    0.000  keying space",
                            "    0.240  keying E   .",
                            "    5.000  end: keyed \" E\" (2 characters), 2 lower-case letters "
                            "ignored"));
}

}  // namespace
}  // namespace pelorin::keyersim
