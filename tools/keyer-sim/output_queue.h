#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelorin::keyersim {

// The lines that wait for a standard output that takes them more slowly than they come, or
// not at all (a full pipe nobody reads, a terminal stopped with Ctrl-S). It holds at most
// `capacity` bytes: a line that does not fit is lost and counted, and once lines fit again a
// line saying how many were lost goes first.
class OutputQueue {
public:
    explicit OutputQueue(std::size_t capacity);

    void add(std::string_view line);  // without its line end
    std::string_view pending() const { return pending_; }
    void written(std::size_t bytes);  // the first `bytes` of pending() are out
    bool empty() const { return pending_.empty(); }
    std::size_t lost() const { return lost_; }  // in all

private:
    bool fits(std::size_t bytes) const;

    std::size_t capacity_;
    std::string pending_;
    std::size_t lost_ = 0;
    std::size_t unsaid_ = 0;  // lost since the last note
};

// The note on lost lines, in the place of a time.
std::string lostLinesNote(std::size_t count);

}  // namespace pelorin::keyersim
