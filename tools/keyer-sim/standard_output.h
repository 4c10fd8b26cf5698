#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "tools/keyer-sim/output_queue.h"

namespace pelorin::keyersim {

// The transcript's way out, standard output, written without ever blocking the simulator:
// lines wait in a bounded queue while standard output takes no more, and the poll loop writes
// them once it can. Standard output is reopened as a descriptor of its own that does not
// block, so that the flag does not reach whoever shares it (the shell's terminal); a regular
// file is written as it is (it does not block), and so is an output that cannot be reopened
// (a socket), which may then block as before.
class StandardOutput {
public:
    explicit StandardOutput(std::size_t capacity);
    ~StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    void line(std::string_view text);  // queued, and written as far as it goes now
    // The descriptor to poll for POLLOUT while waiting().
    int descriptor() const { return descriptor_; }
    bool waiting() const { return !closed_ && !queue_.empty(); }
    void writeSome();  // when poll() says it is writable
    // Writes what waits, for at most `patience`; the rest is given up.
    void drain(std::chrono::milliseconds patience);

private:
    OutputQueue queue_;
    int descriptor_;
    bool own_;             // reopened here, so closed here
    bool closed_ = false;  // nobody reads it any more
    bool full_ = false;    // it took no more at the last try: wait for POLLOUT
};

}  // namespace pelorin::keyersim
