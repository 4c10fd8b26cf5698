/*
 * Checks how a new start decides between running and giving way to an instance that runs already.
 * decideStart joins the instance lock and goes by the answer and by whether the port is pinned; a
 * start that gives way leaves the lock again and looks for the running window until it shows or
 * the wait is over. The lock and window fakes write to one shared log, which shows the order of
 * calls across both, and the fake clock measures the wait without real time passing. The last test
 * turns each decision into the line for the user.
 */
#include "instances/start_decision.h"

#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_instance_lock.h"
#include "tests/fakes/fake_window_activation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using std::chrono::milliseconds;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

using enum JoinResult;

struct Start {
    const char* name;
    // The answers that the fake lock gives to successive joins, in this order.
    std::vector<JoinResult> joins;
    bool pinned;
    StartDecision decision;
    bool joinedAfter;  // counted among the running instances afterwards
    std::vector<std::string> log;
};

std::ostream& operator<<(std::ostream& out, const Start& start) { return out << start.name; }

class StartDecisions : public ::testing::TestWithParam<Start> {};

// The running window (0x2a) shows at once wherever there is one.
TEST_P(StartDecisions, RunOrBringTheRunningWindowForward) {
    const Start& start = GetParam();
    testing::CallLog log;
    testing::FakeClock clock(&log);
    testing::FakeInstanceLock lock(&log);
    // The same window is both announced and existing, so the first look finds it and no case here
    // has to wait.
    lock.joins = start.joins;
    lock.announced = {0x2a};
    testing::FakeWindowActivation windows(&log, clock);
    windows.existing = {0x2a};

    EXPECT_EQ(decideStart(lock, windows, clock, start.pinned), start.decision);
    EXPECT_EQ(lock.joined, start.joinedAfter);
    // The log must match entry for entry, so one more join, leave or look fails the case even
    // where the decision is right.
    EXPECT_THAT(log.entries(), ElementsAreArray(start.log));
}

// A pinned start never looks for a window, whatever the lock answers. Of the starts that do not
// defer, just those without a lock end uncounted. The deferring one leaves the lock before it
// looks for the window, so it is not counted while it waits.
INSTANTIATE_TEST_SUITE_P(
    Starts, StartDecisions,
    ::testing::Values(
        Start{"FirstProbingStartRuns",
              {Alone},
              false,
              StartDecision::Run,
              true,
              {"instances.join -> Alone"}},
        Start{"FirstPinnedStartRuns",
              {Alone},
              true,
              StartDecision::Run,
              true,
              {"instances.join -> Alone"}},
        // Two keyers, two ports: it stays counted, so a later probing start defers to it.
        Start{"PinnedStartRunsBesideOthers",
              {BesideOthers},
              true,
              StartDecision::Run,
              true,
              {"instances.join -> BesideOthers"}},
        Start{"ProbingStartBesideOthersBringsTheirWindowForward",
              {BesideOthers},
              false,
              StartDecision::BroughtForward,
              false,
              {"instances.join -> BesideOthers", "instances.leave", "windows.find 0x2a -> 0x2a",
               "windows.activate 0x2a ok"}},
        // Without a lock the start runs as it did before there was one, pinned or not.
        Start{"NoLockProbingStartRuns",
              {Unavailable},
              false,
              StartDecision::RunUnchecked,
              false,
              {"instances.join -> Unavailable"}},
        Start{"NoLockPinnedStartRuns",
              {Unavailable},
              true,
              StartDecision::RunUnchecked,
              false,
              {"instances.join -> Unavailable"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A deferring start over fakes whose running window (0x2a) shows when a test says.
class DeferringStart : public ::testing::Test {
protected:
    DeferringStart() {
        lock_.joins = {BesideOthers};
        lock_.announced = {0x2a};
        windows_.existing = {0x2a};
    }

    // Never pinned: a pinned start would run beside the others and not reach the wait.
    StartDecision decide() { return decideStart(lock_, windows_, clock_, false); }

    int count(const std::string& entry) const {
        return static_cast<int>(std::count(log_.entries().begin(), log_.entries().end(), entry));
    }

    // The order matters: members are constructed from top to bottom, and the fakes below take the
    // address of log_, and windows_ takes clock_ too.
    testing::CallLog log_;
    testing::FakeClock clock_{&log_};
    testing::FakeInstanceLock lock_{&log_};
    testing::FakeWindowActivation windows_{&log_, clock_};
};

TEST_F(DeferringStart, WaitsForAWindowThatShowsOnlyOnceTheRunningInstanceHasConnected) {
    // The window shows between two looks, so it is found at the next one: 120 ms becomes 150 ms,
    // after misses at 0, 50 and 100 ms.
    windows_.shownFrom = milliseconds(120);

    EXPECT_EQ(decide(), StartDecision::BroughtForward);

    EXPECT_EQ(clock_.sinceStart(), milliseconds(150));  // looked at 0, 50, 100 and 150 ms
    EXPECT_THAT(windows_.activated, ElementsAre(0x2a));
    EXPECT_FALSE(lock_.joined);
    EXPECT_EQ(count("windows.find 0x2a -> none"), 3);
}

TEST_F(DeferringStart, GivesUpWhenNoWindowShowsWithinTheWait) {
    // One millisecond past the wait, so even a look at its very end finds nothing.
    windows_.shownFrom = RunningWindowWait + milliseconds(1);

    EXPECT_EQ(decide(), StartDecision::WindowNotBrought);

    // The wait ends exactly at its limit and does not run over by another step.
    EXPECT_EQ(clock_.sinceStart(), RunningWindowWait);
    EXPECT_THAT(windows_.activated, IsEmpty());
    EXPECT_FALSE(lock_.joined);
}

TEST_F(DeferringStart, RunsAfterAllWhenTheRunningInstancesEndBeforeTheirWindowShows) {
    windows_.shownFrom = milliseconds(500);
    // The third answer is reached at 50 ms, long before the window would show at 500 ms. So the
    // lock is asked again during the wait, and Alone ends it at once.
    lock_.joins = {BesideOthers, BesideOthers, Alone};

    EXPECT_EQ(decide(), StartDecision::Run);

    EXPECT_TRUE(lock_.joined);  // counted now, as the first
    EXPECT_EQ(clock_.sinceStart(), milliseconds(50));
    EXPECT_THAT(log_.entries(), Not(Contains("windows.activate 0x2a ok")));
    EXPECT_EQ(log_.entries().back(), "instances.join -> Alone");
}

TEST_F(DeferringStart, TakesTheOldestAnnouncedWindowThatStillExists) {
    lock_.announced = {0x11, 0x2a, 0x33};  // 0x11: of an instance that ended without a word
    // Listed in the opposite order to the announcements, so taking the first existing window would
    // give 0x33. The announced order decides: 0x11 is gone, 0x2a comes next.
    windows_.existing = {0x33, 0x2a};

    EXPECT_EQ(decide(), StartDecision::BroughtForward);

    EXPECT_THAT(windows_.activated, ElementsAre(0x2a));
}

TEST_F(DeferringStart, AWindowFoundByItsClassAndTitleWhereNoneIsAnnounced) {
    // 0x2a still exists but is no longer announced, so it is not taken; the search by class and
    // title supplies 0x77.
    lock_.announced.clear();
    windows_.foundByClass = 0x77;

    EXPECT_EQ(decide(), StartDecision::BroughtForward);

    EXPECT_THAT(windows_.activated, ElementsAre(0x77));
}

TEST_F(DeferringStart, AWindowThatTheWindowSystemWillNotBringForwardIsSaid) {
    // The window is found but refuses to come forward. The decision is the same as when none
    // shows, and the start still does not run.
    windows_.activationTaken = false;

    EXPECT_EQ(decide(), StartDecision::WindowNotBrought);
    EXPECT_FALSE(lock_.joined);
}

struct Report {
    StartDecision decision;
    std::string line;
};

TEST(StartReport, SaysWhyAStartEndsOrRunsUnchecked) {
    for (const Report& report : std::vector<Report>{
             {StartDecision::Run, ""},
             {StartDecision::RunUnchecked,
              "pelorin-touch: cannot tell whether the program runs already (/run/user/1000/"
              "pelorin-touch-:0.lock: No locks available); starting all the same\n"},
             {StartDecision::BroughtForward,
              "pelorin-touch: already running on display :0; its window was brought forward\n"},
             {StartDecision::WindowNotBrought,
              "pelorin-touch: already running on display :0; its window could not be brought "
              "forward\n"},
         }) {
        // Each call gets both texts, but a line uses one at most: the lock's message when
        // unchecked, the display when another instance runs, and neither for Run, which says
        // nothing.
        EXPECT_EQ(startReport(report.decision, "display :0",
                              "/run/user/1000/pelorin-touch-:0.lock: No locks available"),
                  report.line);
    }
}

}  // namespace
}  // namespace pelorin
