#pragma once

#include <string>
#include <vector>

namespace pelorin::testing {

// One log that the fakes of several platform seams write into, so that a test can check
// the order of calls across them (for example a whole start-up and shutdown).
class CallLog {
public:
    void add(std::string entry) { entries_.push_back(std::move(entry)); }
    const std::vector<std::string>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

private:
    std::vector<std::string> entries_;
};

}  // namespace pelorin::testing
