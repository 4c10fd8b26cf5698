/*
 * Checks a byte-limited queue of output lines: add appends whole lines, written removes bytes from
 * the front, and lines that do not fit are counted.
 */
#include "tools/keyer-sim/output_queue.h"

#include <gtest/gtest.h>

namespace pelorin::keyersim {
namespace {

TEST(OutputQueue, LinesWaitWithTheirLineEndsUntilWritten) {
    OutputQueue queue(100);
    queue.add("one");
    queue.add("two");
    EXPECT_EQ(queue.pending(), "one\ntwo\n");
    queue.written(5);
    EXPECT_EQ(queue.pending(), "wo\n");
    queue.written(3);
    EXPECT_TRUE(queue.empty());
}

TEST(OutputQueue, WhatDoesNotFitIsLostAndSaidOnceLinesFitAgain) {
    const std::string note = lostLinesNote(2) + "\n";
    EXPECT_EQ(note, "   (lost)  2 lines of the transcript: standard output was not read\n");
    const std::size_t capacity = note.size() + 5;  // the note and "back"
    OutputQueue queue(capacity);
    // With its line end this fills the queue exactly, so neither later line fits. Once it is
    // written, the note and "back" with its line end again take exactly the capacity.
    const std::string filling(capacity - 1, 'x');
    queue.add(filling);
    queue.add("lost");
    queue.add("lost too");
    EXPECT_EQ(queue.pending(), filling + "\n");
    EXPECT_EQ(queue.lost(), 2u);
    queue.written(capacity);
    queue.add("back");
    EXPECT_EQ(queue.pending(), note + "back\n");
    queue.written(queue.pending().size());
    queue.add("after");
    EXPECT_EQ(queue.pending(), "after\n");  // said once
    EXPECT_EQ(queue.lost(), 2u);
}

}  // namespace
}  // namespace pelorin::keyersim
