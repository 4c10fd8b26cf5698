#include "tools/keyer-sim/line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace pelorin::keyersim {
namespace {

using ::testing::ElementsAre;

Micros us(long long microseconds) { return Micros{microseconds}; }
Micros ms(long long milliseconds) { return Micros{milliseconds * 1000}; }

struct SettingsCase {
    LineSettings settings;
    int bits;
    Micros time;
};

TEST(LineSettings, OneCharacterTakesItsBitsAtTheBaudRate) {
    const SettingsCase cases[] = {
        {{1200, 8, 'N', 2}, 11, us(9167)},  // the keyer's line: about 109 bytes a second
        {{1200, 8, 'N', 1}, 10, us(8333)},
        {{9600, 7, 'E', 1}, 10, us(1042)},
        {{300, 5, 'O', 2}, 9, us(30000)},
    };
    for (const SettingsCase& c : cases) {
        EXPECT_EQ(bitsPerCharacter(c.settings), c.bits) << describeLine(c.settings);
        EXPECT_EQ(characterTime(c.settings), c.time) << describeLine(c.settings);
    }
    EXPECT_EQ(describeLine(KeyerLineSettings), "1200 8N2");
    EXPECT_EQ(describeLine({9600, 7, 'E', 1}), "9600 7E1");
}

// The simulator's loop on a virtual clock: the sender writes into the terminal at given times;
// the loop wakes at once when a byte is written while the line is idle, and `late` after the
// time the byte on its way arrives; it takes what has arrived, never more than the terminal
// holds.
struct LineRun {
    struct Written {
        Micros at;
        std::uint8_t byte;
    };
    PacedLine line{characterTime(KeyerLineSettings)};
    std::deque<Written> terminal;
    std::vector<Micros> arrivals;
    Micros late{0};

    LineRun& write(Micros at, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) terminal.push_back({at, 0x45});
        return *this;
    }

    std::size_t waitingAt(Micros now) const {
        return static_cast<std::size_t>(std::count_if(
            terminal.begin(), terminal.end(), [now](const Written& w) { return w.at <= now; }));
    }

    LineRun& run() {
        while (!terminal.empty()) {
            const Micros wake = line.carrying() ? line.nextArrival() + late : terminal.front().at;
            if (!line.carrying() && waitingAt(wake) > 0) line.bytesWaiting(wake);
            const std::size_t arrived = line.arrivedBy(wake);
            if (arrived == 0) continue;
            const std::size_t taken = std::min(arrived, waitingAt(wake));
            for (std::size_t i = 0; i < taken; ++i) {
                arrivals.push_back(line.arrivalOf(i));
                terminal.pop_front();
            }
            line.took(taken, waitingAt(wake) > 0, wake);
        }
        return *this;
    }
};

TEST(PacedLine, ABurstArrivesOneCharacterTimeApart) {
    LineRun burst;
    burst.write(ms(0), 300).run();
    ASSERT_EQ(burst.arrivals.size(), 300u);
    for (std::size_t i = 0; i < burst.arrivals.size(); ++i) {
        ASSERT_EQ(burst.arrivals[i], us(9167) * static_cast<long long>(i + 1)) << i;
    }
    EXPECT_EQ(burst.arrivals.back(), us(2'750'100));  // 300 bytes take 2.75 s
}

TEST(PacedLine, WakingLateChangesNoArrivalTime) {
    LineRun exact;
    exact.write(ms(0), 40).run();
    LineRun late;
    late.late = ms(30);  // three bytes arrive while the loop sleeps
    late.write(ms(0), 40).run();
    EXPECT_EQ(late.arrivals, exact.arrivals);
}

TEST(PacedLine, AByteWrittenToAnIdleLineStartsWhenItIsWritten) {
    LineRun run;
    run.write(ms(100), 1).write(ms(500), 2).run();
    EXPECT_THAT(run.arrivals, ElementsAre(us(109'167), us(509'167), us(518'334)));
}

TEST(PacedLine, BytesWrittenWhileOthersAreOnTheirWayFollowBackToBack) {
    LineRun run;
    run.write(ms(0), 2).write(ms(5), 1).run();
    EXPECT_THAT(run.arrivals, ElementsAre(us(9167), us(18334), us(27501)));
}

TEST(PacedLine, AfterTheLastByteWaitingTheLineIsIdleUntilTheNextIsWritten) {
    // Woken 30 ms late, the loop finds one byte; the next is written after the wake.
    LineRun run;
    run.late = ms(30);
    run.write(ms(0), 1).write(ms(45), 1).run();
    EXPECT_THAT(run.arrivals, ElementsAre(us(9167), ms(45) + us(9167)));
}

TEST(PacedLine, TakingFewerBytesThanHadArrivedStartsTheNextNow) {
    // The sender had written fewer than the line could have carried by the late wake, and
    // another came in just then: it starts at the wake, not back to back.
    PacedLine line(us(9167));
    line.bytesWaiting(ms(0));
    ASSERT_EQ(line.arrivedBy(ms(30)), 3u);
    line.took(1, true, ms(30));
    EXPECT_EQ(line.nextArrival(), ms(30) + us(9167));
}

TEST(PacedLine, ANewCharacterTimeAppliesFromTheNextByteStarted) {
    PacedLine line(us(9167));
    line.bytesWaiting(ms(0));
    line.setCharacterTime(us(1042));
    EXPECT_EQ(line.nextArrival(), us(9167));
    EXPECT_EQ(line.arrivedBy(us(9166)), 0u);
    ASSERT_EQ(line.arrivedBy(us(9167)), 1u);
    line.took(1, true, us(9167));
    EXPECT_EQ(line.nextArrival(), us(9167 + 1042));
    line.took(1, false, us(10209));
    EXPECT_FALSE(line.carrying());
    EXPECT_EQ(line.arrivedBy(ms(100)), 0u);
}

}  // namespace
}  // namespace pelorin::keyersim
