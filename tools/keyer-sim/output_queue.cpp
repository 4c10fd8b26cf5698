/*
 * Keeps transcript lines for a slow reader within a byte limit, dropping whole lines that do not
 * fit and announcing them ahead of the next one that does.
 */
#include "tools/keyer-sim/output_queue.h"

namespace pelorin::keyersim {

std::string lostLinesNote(std::size_t count) {
    return "   (lost)  " + std::to_string(count) + (count == 1 ? " line" : " lines") +
           " of the transcript: standard output was not read";
}

OutputQueue::OutputQueue(std::size_t capacity) : capacity_(capacity) {}

bool OutputQueue::fits(std::size_t bytes) const { return pending_.size() + bytes <= capacity_; }

void OutputQueue::add(std::string_view line) {
    std::string note;
    if (unsaid_ > 0 && fits(line.size() + 1)) note = lostLinesNote(unsaid_) + '\n';
    // Note and line go in together or not at all, so the count lives on in unsaid_.
    if (!fits(note.size() + line.size() + 1)) {
        ++lost_;
        ++unsaid_;
        return;
    }
    pending_ += note;
    pending_ += line;
    pending_ += '\n';
    unsaid_ = 0;
}

void OutputQueue::written(std::size_t bytes) { pending_.erase(0, bytes); }

}  // namespace pelorin::keyersim
