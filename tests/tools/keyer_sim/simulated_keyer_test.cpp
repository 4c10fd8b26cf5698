/*
 * Plays bytes to a simulated Morse keyer at chosen times and compares its report lines, key-down
 * and key-up times and answers with values worked out by hand. Time is an argument rather than a
 * clock: a test chains feed() calls in time order, lets the keyer run on with until(), then reads
 * what the run recorded. The expected reported() lines leave out the "sent" lines that transcript
 * holds. Where a test calls finish(), it comes after the last input, because it adds the closing
 * summary. Expected times follow from a dot of 1200 / wpm milliseconds: 60 at 20 wpm, 100 at 12.
 */
#include "tools/keyer-sim/simulated_keyer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tools/keyer_sim/keyer_run.h"

namespace pelorin::keyersim {
namespace {

using namespace pelorin::keyersim::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Only the speed line varies, so a test that starts at another speed must pass the same number
// here as to startup(). The version answer is left out, as these lines are compared with
// reported().
std::vector<std::string> startupTranscript(int speed) {
    return {
        "    0.000  host open",
        "    0.000  mode 12: iambic A, autospace",
        "    0.000  pin configuration 0C: key outputs 1 and 2, sidetone off, PTT off",
        "    0.000  speed " + std::to_string(speed) + " wpm",
    };
}
// Goes with startup() called without a speed, which sets 12 wpm.
const std::vector<std::string> StartupTranscript = startupTranscript(12);

// Builds the full expected list from the startup lines and a test's own. It works on a copy, so
// the shared StartupTranscript stays as it is for the next test.
std::vector<std::string> after(const std::vector<std::string>& first,
                               std::vector<std::string> rest) {
    std::vector<std::string> all = first;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

TEST(DotUnits, ADotLasts1200DividedByTheSpeedInMilliseconds) {
    EXPECT_EQ(dotUnits(1, 12), ms(100));
    EXPECT_EQ(dotUnits(1, 20), ms(60));
    EXPECT_EQ(dotUnits(3, 20), ms(180));
    EXPECT_EQ(dotUnits(7, 24), ms(350));
    // 1,200,000 / 14 = 85,714.29 microseconds, rounded to 85,714. Three dots are 257,142.86 and
    // round to 257,143, while three rounded dots would add up to 257,142.
    EXPECT_EQ(dotUnits(1, 14), Micros{85714});
    EXPECT_EQ(dotUnits(3, 14), Micros{257143});  // rounded once, not three rounded dots
}

TEST(Startup, TheProgramsStartupSequenceIsReportedInPlainWordsAndAnswered) {
    KeyerRun run;
    run.feed(ms(0), startup());
    std::vector<std::string> expected = StartupTranscript;
    // The version answer belongs directly after "host open" and before the mode line: it is sent
    // as soon as the open command is complete, not after the whole startup sequence.
    expected.insert(expected.begin() + 1, "    0.000  sent 17 (version 23)");
    EXPECT_THAT(run.transcript, ElementsAreArray(expected));
    EXPECT_THAT(run.sent(), ElementsAre(Sent{ms(0), 23}));
    EXPECT_TRUE(run.keyer.hostMode());
    EXPECT_EQ(run.keyer.speedWpm(), 12);
    EXPECT_EQ(run.keyer.mode(), 0x12);
    EXPECT_EQ(run.keyer.pinConfiguration(), 0x0C);
    EXPECT_FALSE(run.keyer.nextDeadline());  // nothing to do: no wake-up
}

TEST(Raw, AddsALinePerByteBeforeWhatItMeans) {
    KeyerRun run;
    run.raw = true;
    // The 00 has no meaning until 02 completes the command, so two "received" lines come before
    // "host open". The letter's busy answer follows its keying line.
    run.feed(ms(0), {0x00, 0x02, 'E'});
    EXPECT_THAT(
        run.transcript,
        ElementsAre("    0.000  received 00", "    0.000  received 02", "    0.000  host open",
                    "    0.000  sent 17 (version 23)", "    0.000  received 45 \"E\"",
                    "    0.000  keying E   .", "    0.000  sent C4 (busy)"));
}

// "PARIS " is the standard word: 50 dot units, 3 s at 20 wpm.
TEST(Timing, ParisAtTwentyWordsPerMinuteTakesThreeSeconds) {
    KeyerRun run;
    // P has 11 dot units of marks and inner gaps plus 3 of character gap: 14 x 60 = 840 ms, so A
    // starts at 1840. The final space adds 4 units to the gap after S, from 3760 to 4000, where
    // the keyer falls idle.
    run.feed(ms(0), startup(20)).feed(ms(1000), text("PARIS ")).until(ms(10000));
    const std::vector<std::string> expected = {
        "    1.000  keying P   .--.", "    1.840  keying A   .-",  "    2.320  keying R   .-.",
        "    2.920  keying I   ..",   "    3.280  keying S   ...", "    3.760  keying space",
    };
    EXPECT_THAT(run.reported(), ElementsAreArray(after(startupTranscript(20), expected)));
    // One Active and one Idle for the whole word: the gaps between its letters do not count as
    // idle.
    EXPECT_THAT(run.timesOf<event::Active>(), ElementsAre(ms(1000)));
    EXPECT_THAT(run.timesOf<event::Idle>(), ElementsAre(ms(4000)));
    // Every element: P .--. then A .- and so on, dot 60 ms, dash 180, gaps 60 within a sign.
    EXPECT_THAT(run.keyDowns(), ElementsAre(ms(1000), ms(1120), ms(1360), ms(1600),  // P
                                            ms(1840), ms(1960),                      // A
                                            ms(2320), ms(2440), ms(2680),            // R
                                            ms(2920), ms(3040),                      // I
                                            ms(3280), ms(3400), ms(3520)));          // S
    EXPECT_THAT(run.keyUps(),
                ElementsAre(ms(1060), ms(1300), ms(1540), ms(1660), ms(1900), ms(2140), ms(2380),
                            ms(2620), ms(2740), ms(2980), ms(3100), ms(3340), ms(3460), ms(3580)));
    EXPECT_TRUE(run.keyer.idle());
    EXPECT_EQ(run.keyer.keyedText(), "PARIS ");
}

// At 14 wpm a dot is not a whole number of microseconds, so any rounding that depended on the
// wake-ups would show up here. One run is woken once at the end, the other just after each
// deadline.
TEST(Timing, EventsDoNotDependOnHowOftenTheKeyerIsWoken) {
    KeyerRun once;
    once.feed(ms(0), startup(14)).feed(ms(5), text("CQ DE N0CALL")).until(ms(20000));
    KeyerRun often;
    // Each wake-up comes 137 microseconds late on purpose. Events must carry the time they were
    // due, not the time of the call, or the delays would add up. The loop ends when the keyer has
    // no deadline left.
    often.feed(ms(0), startup(14)).feed(ms(5), text("CQ DE N0CALL"));
    while (const auto deadline = often.keyer.nextDeadline()) often.until(*deadline + Micros{137});
    EXPECT_EQ(once.transcript, often.transcript);
    // Transcript times are rounded to milliseconds and could hide a slip of a few microseconds;
    // these lists compare the exact times.
    EXPECT_EQ(once.keyDowns(), often.keyDowns());
    EXPECT_EQ(once.keyUps(), often.keyUps());
}

TEST(Timing, ACharacterArrivingWhileTheLastOneIsKeyedFollowsAfterThreeDots) {
    KeyerRun run;
    // T arrives at 40 ms, while E sounds from 10 to 70. It waits out the 180 ms character gap and
    // starts at 250. Its dash ends at 430, and after another gap the keyer is idle at 610.
    run.feed(ms(0), startup(20)).feed(ms(10), text("E")).feed(ms(40), text("T")).until(ms(5000));
    EXPECT_THAT(run.keyDowns(), ElementsAre(ms(10), ms(250)));  // 10 + 60 + 180
    EXPECT_THAT(run.timesOf<event::Idle>(), ElementsAre(ms(610)));
}

TEST(Timing, ACharacterAfterAPauseStartsAtOnce) {
    KeyerRun run;
    run.feed(ms(0), startup(20)).feed(ms(10), text("E")).feed(ms(2000), text("T")).until(ms(5000));
    // E and its gap are over at 250 ms, so T needs no further gap at 2000. Its dash and gap take
    // 180 ms each, which gives the second Idle at 2360.
    EXPECT_THAT(run.keyDowns(), ElementsAre(ms(10), ms(2000)));
    EXPECT_THAT(run.timesOf<event::Active>(), ElementsAre(ms(10), ms(2000)));
    EXPECT_THAT(run.timesOf<event::Idle>(), ElementsAre(ms(250), ms(2360)));
}

TEST(Timing, EachSpaceLengthensTheGapByFourDots) {
    KeyerRun run;
    // With 60 ms dots the second E starts at 60 + 7 x 60 = 480 ms, and the third at 480 + 60 + 11
    // x 60 = 1200 ms.
    run.feed(ms(0), startup(20)).feed(ms(0), text("E E  E")).until(ms(5000));
    // E, 3 + 4 = 7 dots, E, 3 + 4 + 4 = 11 dots, E.
    EXPECT_THAT(run.keyDowns(), ElementsAre(ms(0), ms(480), ms(1200)));
}

TEST(SpeedChange, AppliesFromTheNextElementEvenWithinACharacter) {
    KeyerRun run;
    run.feed(ms(0), startup(12)).feed(ms(1000), text("AE"));
    // A at 12 wpm: dot 1000-1100, gap until 1200, then the dash. The speed changes during the gap.
    run.feed(ms(1150), {0x02, 0x14}).until(ms(5000));
    // The gap already running keeps its 12 wpm length and ends at 1200. The dash then takes 180 ms
    // instead of 300, to 1380, and the character gap of 180 ms puts E at 1560.
    EXPECT_THAT(run.keyDowns(), ElementsAre(ms(1000), ms(1200), ms(1560)));
    EXPECT_THAT(run.keyUps(), ElementsAre(ms(1100), ms(1380), ms(1620)));
    EXPECT_THAT(run.timesOf<event::Idle>(), ElementsAre(ms(1800)));
    const std::vector<std::string> expected = {
        "    1.000  keying A   .-",
        "    1.150  speed 20 wpm",
        "    1.560  keying E   .",
    };
    EXPECT_THAT(run.reported(), ElementsAreArray(after(StartupTranscript, expected)));
}

TEST(SpeedChange, DuringADashKeepsTheDashAndSpeedsUpTheGapAfterIt) {
    KeyerRun run;
    run.feed(ms(0), startup(12))
        .feed(ms(0), text("TE"))
        .feed(ms(150), {0x02, 0x14})
        .until(ms(5000));
    // The dash keeps its 300 ms although the speed changes halfway through. The gap after it is
    // 180 ms, not 300, so E starts at 480.
    EXPECT_THAT(run.keyDowns(), ElementsAre(ms(0), ms(480)));
    EXPECT_THAT(run.keyUps(), ElementsAre(ms(300), ms(540)));
}

TEST(SpeedChange, ValuesOutsideFiveToNinetyNineAreReportedAndChangeNothing) {
    KeyerRun run;
    // The refused values 0, 4 and 100 come first, so each "staying at 12 wpm" also shows that the
    // one before changed nothing. The limits 5 and 99 themselves are accepted.
    run.feed(ms(0), startup(12))
        .feed(ms(0), {0x02, 0x00, 0x02, 0x04, 0x02, 0x64, 0x02, 0x05, 0x02, 0x63});
    const std::vector<std::string> expected = {
        "    0.000  speed 0: the speed pot is asked for; there is none here, "
        "staying at 12 wpm",
        "    0.000  speed 4 wpm is outside 5 to 99, staying at 12 wpm",
        "    0.000  speed 100 wpm is outside 5 to 99, staying at 12 wpm",
        "    0.000  speed 5 wpm",
        "    0.000  speed 99 wpm",
    };
    EXPECT_THAT(run.reported(), ElementsAreArray(after(StartupTranscript, expected)));
}

TEST(ClearBuffer, MidTextDropsWhatHasNotBeenKeyedAndFinishesTheSignBeingKeyed) {
    KeyerRun run;
    run.feed(ms(0), startup(20)).feed(ms(0), text("PARIS")).feed(ms(500), {0x0A});
    run.feed(ms(2000), text("E")).until(ms(5000));
    const std::vector<std::string> expected = {
        "    0.000  keying P   .--.",
        "    0.500  clear buffer: 4 characters dropped",
        "    2.000  keying E   .",
    };
    EXPECT_THAT(run.reported(), ElementsAreArray(after(startupTranscript(20), expected)));
    // P's last element ends at 660 ms; its character gap is kept.
    EXPECT_EQ(run.keyUps()[3], ms(660));
    // P ends at 660 ms and its gap at 840. The E sent at 2000 is a new busy period: 60 ms of dot
    // and 180 of gap, idle at 2240.
    EXPECT_THAT(run.timesOf<event::Idle>(), ElementsAre(ms(840), ms(2240)));
    EXPECT_EQ(run.keyer.keyedText(), "PE");
}

TEST(ClearBuffer, WithNothingWaitingSaysSo) {
    KeyerRun run;
    // The first clear finds an empty buffer and still gives a line. Of "EE" the first letter is
    // keyed at once, so the second clear drops 1, reported in the singular.
    run.feed(ms(0), startup()).feed(ms(0), {0x0A}).feed(ms(0), text("EE")).feed(ms(0), {0x0A});
    const std::vector<std::string> expected = {
        "    0.000  clear buffer: 0 characters dropped",
        "    0.000  keying E   .",
        "    0.000  clear buffer: 1 character dropped",
    };
    EXPECT_THAT(run.reported(), ElementsAreArray(after(StartupTranscript, expected)));
}

TEST(FullBuffer, DropsWhatArrivesAndReportsEachRunOfDropsOnceThereIsRoom) {
    // The argument is the buffer's capacity in characters; the character being keyed does not take
    // up a place.
    KeyerRun run(4);
    // A is keyed at once; B to E fill the buffer; F, G and H do not fit.
    run.feed(ms(0), startup(20)).feed(ms(0), text("ABCDEFGH"));
    EXPECT_EQ(run.keyer.buffered(), 4u);
    // X takes the room that B left; Y does not fit.
    run.feed(ms(500), text("XY")).until(ms(20000));
    run.keyer.finish(ms(20000));
    const std::vector<std::string> expected = {
        "    0.000  keying A   .-",
        "    0.480  buffer full: 3 characters dropped",
        "    0.480  keying B   -...",
        "    1.200  buffer full: 1 character dropped",
        "    1.200  keying C   -.-.",
        "    2.040  keying D   -..",
        "    2.640  keying E   .",
        "    2.880  keying X   -..-",
        "   20.000  end: keyed \"ABCDEX\" (6 characters), 4 dropped by a full buffer",
    };
    EXPECT_THAT(run.reported(), ElementsAreArray(after(startupTranscript(20), expected)));
    EXPECT_EQ(run.keyer.droppedByFullBuffer(), 4u);
}

TEST(FullBuffer, CommandsAreNeverDroppedAndARunEndsBeforeWhatMakesRoom) {
    KeyerRun run(2);
    // One E is keyed, two fill the buffer and two are dropped.
    run.feed(ms(0), startup(20)).feed(ms(0), text("EEEEE"));
    // Full: the speed command is carried out, the clear buffer too, after the run's line.
    run.feed(ms(10), {0x02, 0x0F, 0x0A}).feed(ms(20), text("T"));
    // The first E still sounds, so the T sent at 20 ms waits in the cleared buffer. One T of the
    // next three fits and two are dropped. The reset at 40 ms reports that run first, then empties
    // the buffer.
    run.feed(ms(30), text("TTT")).feed(ms(40), {0x00, 0x01});
    const std::vector<std::string> expected = {
        "    0.000  keying E   .",
        "    0.010  speed 15 wpm",
        "    0.010  buffer full: 2 characters dropped",
        "    0.010  clear buffer: 2 characters dropped",
        "    0.040  buffer full: 2 characters dropped",
        "    0.040  reset: power-up state, out of host mode, 2 characters dropped",
    };
    EXPECT_THAT(run.reported(), ElementsAreArray(after(startupTranscript(20), expected)));
    run.keyer.finish(ms(50));
    // The two totals are kept apart: 2 by the clear and 2 by the reset make "4 dropped", and the
    // two runs of 2 make "4 dropped by a full buffer". Neither is lost in the reset.
    EXPECT_EQ(run.reported().back(),
              "    0.050  end: keyed \"E\" (1 character), 4 dropped, 4 dropped by a full buffer");
}

TEST(Backspace, DropsTheLastCharacterNotYetKeyed) {
    KeyerRun run;
    run.feed(ms(0), startup()).feed(ms(0), text("EAT")).feed(ms(0), {0x08}).until(ms(5000));
    EXPECT_EQ(run.keyer.keyedText(), "EA");
    // Index 5: four startup lines, then the keying of E, then this one.
    EXPECT_EQ(run.reported()[5], "    0.000  backspace: 54 \"T\" dropped");
}

TEST(Prosigns, AreKeyedAsOneSignWithElementGapsOnly) {
    KeyerRun run;
    run.feed(ms(0), startup(20)).feed(ms(0), text(">=[(")).until(ms(20000));
    const std::vector<std::string> expected = {
        "    0.000  keying SK  ...-.-  (\">\")",
        "    1.080  keying BT  -...-  (\"=\")",
        "    2.040  keying AS  .-...  (\"[\")",
        "    2.880  keying KN  -.--.  (\"(\")",
    };
    EXPECT_THAT(run.reported(), ElementsAreArray(after(startupTranscript(20), expected)));
    // SK: ...-.- with one dot between elements: 6 marks in 15 dots, then 3 dots to BT.
    const std::vector<Micros> downs = run.keyDowns();
    // An ASSERT, because the slice of seven below would run past the end of a shorter list.
    ASSERT_EQ(downs.size(), 6u + 5u + 5u + 5u);
    EXPECT_THAT(std::vector(downs.begin(), downs.begin() + 7),
                ElementsAre(ms(0), ms(120), ms(240), ms(360), ms(600), ms(720), ms(1080)));
    // The keyed text holds the characters received, not the letters of the prosigns.
    EXPECT_EQ(run.keyer.keyedText(), ">=[(");
}

TEST(NoCode, ACharacterWithoutACodeIsReportedAndSkippedWithoutTakingTime) {
    KeyerRun run;
    // Both characters are reported when their turn comes, at 240 ms, not when they arrive. The
    // second E starts at that same moment, so skipping adds no gap. C4 is shown without a quoted
    // character.
    run.feed(ms(0), startup(20)).feed(ms(0), {'E', '#', 0xC4, 'E'}).until(ms(5000));
    const std::vector<std::string> expected = {
        "    0.000  keying E   .",
        "    0.240  no Morse code for 23 \"#\", skipped",
        "    0.240  no Morse code for C4, skipped",
        "    0.240  keying E   .",
    };
    EXPECT_THAT(run.reported(), ElementsAreArray(after(startupTranscript(20), expected)));
    EXPECT_THAT(run.keyDowns(), ElementsAre(ms(0), ms(240)));
}

TEST(NoCode, AloneLeavesTheKeyerIdle) {
    KeyerRun run;
    // The skipped character must not start a busy period: no Active event, so no Idle to wait for
    // either.
    run.feed(ms(0), startup()).feed(ms(0), text("#"));
    EXPECT_TRUE(run.keyer.idle());
    EXPECT_TRUE(run.timesOf<event::Active>().empty());
}

TEST(BeforeHostOpen, BytesAreIgnoredExceptAdminCommands) {
    KeyerRun run;
    // Outside host mode 02 does not open a speed command, so its argument 14 is ignored as a byte
    // of its own and the speed stays at the power-up value. Commands that begin with 00 still
    // work: the echo test returns 41, and 00 02 opens host mode in time for E.
    run.feed(ms(0), {'A', 0x02, 0x14, 0x0A, 0x00, 0x04, 0x41, 0x00, 0x03, 0x00, 0x02, 'E'});
    EXPECT_THAT(run.reported(),
                ElementsAre("    0.000  ignored 41 \"A\": not in host mode",
                            "    0.000  ignored 02: not in host mode",
                            "    0.000  ignored 14: not in host mode",
                            "    0.000  ignored 0A: not in host mode", "    0.000  echo test 41",
                            "    0.000  host close (not in host mode)", "    0.000  host open",
                            "    0.000  keying E   ."));
    EXPECT_EQ(run.keyer.speedWpm(), PowerUpSpeedWpm);
    EXPECT_THAT(run.sent(), ElementsAre(Sent{ms(0), 0x41}, Sent{ms(0), 23}, Sent{ms(0), 0xC4}));
}

TEST(HostClose, LeavesHostModeAndTheBufferIsStillKeyedOut) {
    KeyerRun run;
    // The close takes effect within the same feed, so the T right behind it is already ignored.
    // The second E, accepted before the close, is still keyed at 240 ms and ends the busy period
    // at 480.
    run.feed(ms(0), startup(20))
        .feed(ms(0), text("EE"))
        .feed(ms(10), {0x00, 0x03, 'T'})
        .until(ms(5000));
    const std::vector<std::string> expected = {
        "    0.000  keying E   .",
        "    0.010  host close: 1 character still to key",
        "    0.010  ignored 54 \"T\": not in host mode",
        "    0.240  keying E   .",
    };
    EXPECT_THAT(run.reported(), ElementsAreArray(after(startupTranscript(20), expected)));
    EXPECT_FALSE(run.keyer.hostMode());
    EXPECT_TRUE(run.keyer.hostCloseSeen());
    EXPECT_THAT(run.timesOf<event::Idle>(), ElementsAre(ms(480)));
}

TEST(HostOpen, AgainAnswersAgain) {
    KeyerRun run;
    run.feed(ms(0), {0x00, 0x02, 0x00, 0x02});
    EXPECT_THAT(run.reported(), ElementsAre("    0.000  host open", "    0.000  host open again"));
    EXPECT_THAT(run.sent(), ElementsAre(Sent{ms(0), 23}, Sent{ms(0), 23}));
}

TEST(Reset, DropsTheBufferRestoresThePowerUpStateAndLeavesHostMode) {
    KeyerRun run;
    // The first E is being keyed at 1 ms and is not counted, so 2 of the 3 are dropped.
    run.feed(ms(0), startup(30)).feed(ms(0), text("EEE")).feed(ms(1), {0x00, 0x01});
    EXPECT_EQ(run.reported().back(),
              "    0.001  reset: power-up state, out of host mode, 2 characters dropped");
    EXPECT_FALSE(run.keyer.hostMode());
    EXPECT_EQ(run.keyer.speedWpm(), PowerUpSpeedWpm);
}

// Every command byte and admin sub-command, with its arguments: each gives exactly one line,
// none stops the keyer, and text afterwards is keyed as before.
TEST(EveryCommand, IsReportedInOneLineAndNeverStopsTheKeyer) {
    // Starts at 1 because 00 introduces the admin commands, covered by the second loop. A fresh
    // keyer for each code keeps one command's settings from affecting the next.
    for (int code = 1; code < 0x20; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        Bytes command = {byte};
        // Supplies as many arguments as the command takes, each 0x14. One too few would leave the
        // command open, and it would swallow the E sent below.
        command.resize(1 + argumentCount(byte, {}), 0x14);
        KeyerRun run;
        run.feed(ms(0), startup()).feed(ms(0), command);
        // Exactly one line more than startup. A wrong argument count would show here, since
        // left-over bytes would be read as commands of their own.
        ASSERT_EQ(run.reported().size(), StartupTranscript.size() + 1) << code;
        run.feed(ms(0), text("E"));
        EXPECT_EQ(run.reported().back(), "    0.000  keying E   .") << code;
    }
    for (int sub = 0; sub <= 0xFF; ++sub) {
        if (sub == 0x01 || sub == 0x03) continue;  // reset and host close leave host mode
        const auto byte = static_cast<std::uint8_t>(sub);
        Bytes command = {0x00, byte};
        command.resize(2 + adminArgumentCount(byte), 0x14);
        KeyerRun run;
        run.feed(ms(0), startup()).feed(ms(0), command);
        ASSERT_EQ(run.reported().size(), StartupTranscript.size() + 1) << sub;
        run.feed(ms(0), text("E"));
        EXPECT_EQ(run.reported().back(), "    0.000  keying E   .") << sub;
    }
}

TEST(EveryCommand, ThoseNotSimulatedAreNamedWithTheirArguments) {
    KeyerRun run;
    run.feed(ms(0), {0x00, 0x02, 0x04, 0x01, 0x02, 0x1B, 'A', 'R', 0x00, 0x0D});
    // The 256 bytes complete the load command begun by the previous feed; 0x55 is the letter U and
    // would be keyed if one were left over. The 00 40 behind them shows that the count ends
    // exactly there.
    run.feed(ms(0), Bytes(256, 0x55)).feed(ms(0), {0x00, 0x40});
    EXPECT_THAT(
        run.reported(),
        ElementsAre("    0.000  host open", "    0.000  PTT lead-in and tail 01 02: not simulated",
                    "    0.000  buffered merge letters 41 52: not simulated",
                    "    0.000  admin load EEPROM (256 bytes): not simulated",
                    "    0.000  admin command 40: unknown, ignored"));
}

// The three pin values tell the bits apart: 0C has both key outputs, 07 only the first, with
// sidetone and PTT, and 38 only the second. Bits without a meaning here are given in hexadecimal,
// 30 in the last case.
TEST(ModeAndPins, AreDescribedBitByBit) {
    EXPECT_EQ(describeMode(0x12), "iambic A, autospace");
    EXPECT_EQ(describeMode(0x00), "iambic B");
    EXPECT_EQ(describeMode(0xFF),
              "bug, paddle watchdog off, paddle echo, paddles swapped, "
              "serial echo (not simulated), autospace, contest spacing (not simulated)");
    EXPECT_EQ(describePinConfiguration(0x0C), "key outputs 1 and 2, sidetone off, PTT off");
    EXPECT_EQ(describePinConfiguration(0x07), "key output 1, sidetone on, PTT on");
    EXPECT_EQ(describePinConfiguration(0x38), "key output 2, sidetone off, PTT off, other bits 30");
}

TEST(IncompleteCommand, IsReportedAfterASecondAndAtTheEndButNeverAbandoned) {
    KeyerRun run;
    run.feed(ms(0), startup()).feed(ms(100), {0x02});
    // The byte came at 100 ms and the report is due one second later.
    EXPECT_EQ(run.keyer.nextDeadline(), ms(1100));
    run.until(ms(3000));
    EXPECT_EQ(run.reported().back(),
              "    1.100  still waiting: 02 (speed) waiting for 1 more byte");
    EXPECT_FALSE(run.keyer.nextDeadline());  // said once
    // The command is still open three seconds after the report: 1E completes it as 30 wpm.
    run.feed(ms(4000), {0x1E});
    EXPECT_EQ(run.reported().back(), "    4.000  speed 30 wpm");
    run.feed(ms(5000), {0x04, 0x01});
    // Finishing at 5500 comes before the one-second report due at 6000, so only the closing line
    // tells of the open command. It is the last but one, as the summary follows it.
    run.keyer.finish(ms(5500));
    EXPECT_EQ(
        run.reported()[run.reported().size() - 2],
        "    5.500  incomplete at the end: 04 (PTT lead-in and tail) waiting for 1 more byte");
}

TEST(IncompleteCommand, TheStallReportKeepsTimeOrderWithKeying) {
    KeyerRun run;
    // The nine letters start every 240 ms until 1920. The report for the open 09 is due at 1010
    // ms, between the letters at 960 and 1200, although a single until() call produces them all.
    run.feed(ms(0), startup(20))
        .feed(ms(0), text("EEEEEEEEE"))
        .feed(ms(10), {0x09})
        .until(ms(5000));
    for (std::size_t i = 1; i < run.events.size(); ++i) {
        EXPECT_LE(run.events[i - 1].time, run.events[i].time) << i;
    }
}

TEST(Finish, SumsUpWhatWasKeyedSkippedDroppedAndLeft) {
    KeyerRun run;
    run.feed(ms(0), startup(20)).feed(ms(0), text("E#E")).until(ms(1000));
    // The first T is keyed at once and lasts until 1180 ms, so the clear drops the other two. The
    // two E that arrive at 1001 are still waiting when the run ends at 1100, which gives "2 not
    // keyed yet".
    run.feed(ms(1000), text("TTT")).feed(ms(1000), {0x0A}).feed(ms(1001), text("EE"));
    run.keyer.finish(ms(1100));
    EXPECT_EQ(
        run.reported().back(),
        "    1.100  end: keyed \"EET\" (3 characters), 1 without a Morse code skipped, 2 dropped, "
        "2 not keyed yet");
}

TEST(Transcript, TimesAreSecondsWithMillisecondsInNineColumns) {
    EXPECT_EQ(formatTime(Micros{0}), "    0.000");
    // Rounded to the nearest millisecond, not cut off: 85.714 ms becomes 0.086.
    EXPECT_EQ(formatTime(Micros{85714}), "    0.086");
    EXPECT_EQ(formatTime(ms(61234)), "   61.234");
    // Nine columns are a minimum: this time needs ten and is printed in full.
    EXPECT_EQ(formatTime(ms(123456789)), "123456.789");
}

}  // namespace
}  // namespace pelorin::keyersim
