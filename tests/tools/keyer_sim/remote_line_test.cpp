/*
 * Sends bytes and stalls through a RemoteLine on virtual time and compares what arrives, in order,
 * with expected lists. In the table tests runLine plays a LineCase: sends and stalls go in,
 * nextArrival names the next wake, and arrivedBy hands over what is due then. Two plain tests
 * cover a byte sent for a time already passed and the texts that report a stall.
 */
#include "tools/keyer-sim/remote_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pelorin::keyersim {

// GoogleTest finds PrintTo through the argument's namespace, so this one stands outside the
// unnamed namespace. The byte goes through int because a uint8_t would print as a character, and
// std::dec undoes std::hex, which would otherwise stay on for later numbers in the stream.
void PrintTo(const LineArrival& arrival, std::ostream* out) {
    *out << arrival.time.count() << " us: " << std::hex << int{arrival.byte} << std::dec
         << (arrival.end == LineEnd::Keyer ? " at the keyer" : " at the program")
         << (arrival.waitedOutStall ? ", waited out a stall" : "");
}

namespace {

using ::testing::ElementsAreArray;

Micros us(long long microseconds) { return Micros{microseconds}; }
Micros ms(long long milliseconds) { return Micros{milliseconds * 1000}; }

// Something that happens to the line at a time: a byte leaves for an end, or the line stalls.
struct Happening {
    Micros at;
    std::optional<LineEnd> to;  // nothing: a stall of `length`
    std::uint8_t byte = 0;
    Micros length{0};
};
Happening toKeyer(Micros at, std::uint8_t byte) { return {at, LineEnd::Keyer, byte}; }
Happening toProgram(Micros at, std::uint8_t byte) { return {at, LineEnd::Program, byte}; }
Happening stall(Micros at, Micros length) { return {at, std::nullopt, 0, length}; }

LineArrival atKeyer(Micros time, std::uint8_t byte, bool waited = false) {
    return {time, LineEnd::Keyer, byte, waited};
}
LineArrival atProgram(Micros time, std::uint8_t byte, bool waited = false) {
    return {time, LineEnd::Program, byte, waited};
}

struct LineCase {
    const char* name;
    Micros delay;
    std::vector<Happening> happenings;
    std::vector<LineArrival> arrivals;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// The simulator's loop over the line: it wakes at each happening and at the time that
// nextArrival names, and takes what has arrived then. Each arrival is checked to be taken at
// the wake that nextArrival named for it.
std::vector<LineArrival> runLine(const LineCase& c) {
    RemoteLine line(c.delay);
    std::vector<LineArrival> arrivals;
    auto next = c.happenings.begin();
    for (;;) {
        const std::optional<Micros> arrival = line.nextArrival();
        if (next == c.happenings.end() && !arrival) return arrivals;
        // On a tie the arrival goes first: with no delay a byte sent at 10 ms is due at 10 ms, and
        // is taken before the next happening at 10 ms enters the line.
        const bool happeningFirst = next != c.happenings.end() && (!arrival || next->at < *arrival);
        const Micros wake = happeningFirst ? next->at : *arrival;
        for (const LineArrival& taken : line.arrivedBy(wake)) {
            EXPECT_EQ(taken.time, wake) << "taken late: nextArrival named a later time";
            arrivals.push_back(taken);
        }
        if (!happeningFirst) continue;
        if (next->to) {
            line.send(*next->to, next->byte, next->at);
        } else {
            line.stall(next->at, next->length);
        }
        ++next;
    }
}

class RemoteLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(RemoteLines, BringEachByteAtItsTime) {
    const LineCase& c = GetParam();
    EXPECT_THAT(runLine(c), ElementsAreArray(c.arrivals));
}

// A byte is due at its sending time plus the delay, and a stall moves it only if it is due before
// the stall ends. With a delay of 25 ms and a stall from 1000 to 6000, B sent at 990 is due at
// 1015 and waits; D sent at 5975 is due at exactly 6000 and is on time. Of the overlapping stalls,
// the one from 300 to 400 leaves the end at 600, and the one from 550 moves it to 1000. Order
// follows due times, not sending order: the space due at 277501 us precedes 0xC4 due at 280000.
const LineCase Cases[] = {
    {"WithoutADelayEachByteArrivesAsItLeaves",
     us(0),
     {toKeyer(ms(10), 0x00), toProgram(ms(10), 0x17), toKeyer(ms(20), 'E')},
     {atKeyer(ms(10), 0x00), atProgram(ms(10), 0x17), atKeyer(ms(20), 'E')}},

    {"ADelayHoldsEachByteBothWaysAndKeepsThePaceOfTheSerialLine",
     ms(250),
     {toKeyer(us(9'167), 'C'), toKeyer(us(18'334), 'Q'), toProgram(ms(30), 0xC4),
      toKeyer(us(27'501), ' ')},
     {atKeyer(us(259'167), 'C'), atKeyer(us(268'334), 'Q'), atKeyer(us(277'501), ' '),
      atProgram(ms(280), 0xC4)}},

    {"AtTheSameTimeTheByteThatWasDueFirstComesFirst",
     ms(100),
     {stall(ms(0), ms(200)), toProgram(ms(20), 0x17), toKeyer(ms(40), 'E'), toKeyer(ms(60), 'T')},
     {atProgram(ms(200), 0x17, true), atKeyer(ms(200), 'E', true), atKeyer(ms(200), 'T', true)}},

    {"AStallHoldsWhatWouldArriveThenAndBringsItAtOnceAtItsEnd",
     ms(25),
     {toKeyer(ms(960), 'A'),        // arrives at 985, before the stall
      toKeyer(ms(990), 'B'),        // on its way as the stall begins
      stall(ms(1'000), ms(5'000)),  //
      toProgram(ms(2'000), 0xC5),   // the keyer's "stop sending" waits too
      toKeyer(ms(4'000), 'C'),      //
      toKeyer(ms(5'975), 'D'),      // due at the stall's end: on time
      toKeyer(ms(6'000), 'E')},     //
     {atKeyer(ms(985), 'A'), atKeyer(ms(6'000), 'B', true), atProgram(ms(6'000), 0xC5, true),
      atKeyer(ms(6'000), 'C', true), atKeyer(ms(6'000), 'D'), atKeyer(ms(6'025), 'E')}},

    {"AStallDuringAStallLastsUntilTheLaterEnd",
     ms(0),
     {stall(ms(100), ms(500)), stall(ms(300), ms(100)), toKeyer(ms(450), 'A'),
      stall(ms(550), ms(450)), toKeyer(ms(900), 'B'), toKeyer(ms(1'000), 'C')},
     {atKeyer(ms(1'000), 'A', true), atKeyer(ms(1'000), 'B', true), atKeyer(ms(1'000), 'C')}},
};

INSTANTIATE_TEST_SUITE_P(Lines, RemoteLines, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteLine, AByteSentLateForAMomentInAStallThatHasEndedArrivesAtItsEnd) {
    RemoteLine line(ms(0));
    // The stall covers 100 to 300 and has to be remembered after the line was asked about 400: B
    // falls at 290, inside it, and moves to 300, while C at 310 keeps its time.
    line.stall(ms(100), ms(200));
    EXPECT_TRUE(line.arrivedBy(ms(400)).empty());
    line.send(LineEnd::Keyer, 'B', ms(290));  // carried then, read by the loop only now
    line.send(LineEnd::Keyer, 'C', ms(310));
    EXPECT_THAT(line.arrivedBy(ms(400)),
                ElementsAreArray({atKeyer(ms(300), 'B', true), atKeyer(ms(310), 'C')}));
    EXPECT_EQ(line.nextArrival(), std::nullopt);
}

TEST(RemoteLine, ReportsTheStallAndWhatWaitedItOut) {
    EXPECT_EQ(stallText(ms(5'000)), "line stalled: nothing passes either way for 5000 ms");
    const std::vector<LineArrival> back = {
        atKeyer(ms(6'000), 'A', true), atKeyer(ms(6'000), 'B', true),
        atProgram(ms(6'000), 0xC5, true), atKeyer(ms(6'000), 'C')};
    // Only arrivals marked as having waited are counted: C lands at the same 6000 ms but on time,
    // so the keyer's count is 2, not 3.
    EXPECT_EQ(stallOverText(back),
              "the line is back: what waited arrives at once, 2 bytes at the keyer and 1 at "
              "the program");
    const std::vector<LineArrival> onTime = {atKeyer(ms(6'000), 'C')};
    // When nothing waited there is no text at all, rather than one with zero counts.
    EXPECT_EQ(stallOverText(onTime), std::nullopt);
}

}  // namespace
}  // namespace pelorin::keyersim
