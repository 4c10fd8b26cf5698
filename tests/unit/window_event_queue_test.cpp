/*
 * Checks that the window event queue is first in, first out, also when pushes and pops alternate.
 * An empty queue answers pop with an empty optional, which popAll uses as its end.
 */
#include "ui/window_event_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/fakes/window_event_print.h"

namespace pelorin {
namespace {

// Leaves the queue empty; the events come in the order in which pop gave them.
std::vector<WindowEvent> popAll(WindowEventQueue& queue) {
    std::vector<WindowEvent> events;
    while (std::optional<WindowEvent> event = queue.pop()) events.push_back(*event);
    return events;
}

TEST(WindowEventQueue, HandsOutEventsOldestFirstAndNothingWhenEmpty) {
    WindowEventQueue queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.pop().has_value());

    queue.push(IgnoredEvent);
    queue.push(clickEvent(12));
    // An equal event right after the first must stay a second event, not be merged with it.
    queue.push(clickEvent(12));
    queue.push(CloseEvent);
    queue.push(clickEvent(1));
    EXPECT_FALSE(queue.empty());
    EXPECT_THAT(popAll(queue), ::testing::ElementsAre(IgnoredEvent, clickEvent(12), clickEvent(12),
                                                      CloseEvent, clickEvent(1)));
    EXPECT_TRUE(queue.empty());
}

TEST(WindowEventQueue, EventsPushedWhileDrainingComeAfterThoseAlreadyWaiting) {
    WindowEventQueue queue;
    queue.push(clickEvent(1));
    queue.push(clickEvent(2));
    EXPECT_EQ(queue.pop(), clickEvent(1));
    queue.push(clickEvent(3));
    EXPECT_THAT(popAll(queue), ::testing::ElementsAre(clickEvent(2), clickEvent(3)));
}

}  // namespace
}  // namespace pelorin
