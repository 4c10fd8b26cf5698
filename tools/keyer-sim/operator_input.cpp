/*
 * Gathers standard input into lines and turns each finished line into an action, with add()
 * keeping the unfinished rest in partial_ between calls, so that a command may arrive split over
 * several reads.
 */
#include "tools/keyer-sim/operator_input.h"

#include <algorithm>
#include <optional>

#include "tools/keyer-sim/decimal_number.h"

namespace pelorin::keyersim {
namespace {

constexpr std::size_t LongestLine = 4096;
constexpr std::string_view Blanks = " \t\r";

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    for (std::size_t at = line.find_first_not_of(Blanks); at != line.npos;
         at = line.find_first_not_of(Blanks, at)) {
        // The last word may have no blank after it: npos then becomes the line's size.
        const std::size_t end = std::min(line.find_first_of(Blanks, at), line.size());
        found.push_back(line.substr(at, end - at));
        at = end;
    }
    return found;
}

}  // namespace

OperatorAction operatorAction(std::string_view line) {
    const std::vector<std::string_view> parts = words(line);
    if (!parts.empty() && parts[0] == "paddle" && parts.size() <= 2) {
        if (parts.size() == 1) return PaddleTouch{};
        // The limit in milliseconds, 60000; "paddle 250" becomes a hold of 250000 microseconds.
        const std::uint64_t longest = static_cast<std::uint64_t>(LongestPaddleHold.count() / 1000);
        if (const std::optional<std::uint64_t> held = decimalNumber(parts[1], 0, longest)) {
            return PaddleTouch{Micros{static_cast<Micros::rep>(*held) * 1000}};
        }
    }
    return NotUnderstood{std::string(line)};
}

std::vector<OperatorAction> OperatorInput::add(std::string_view bytes) {
    std::vector<OperatorAction> actions;
    for (const char byte : bytes) {
        if (byte != '\n') {
            if (partial_.size() < LongestLine) {
                partial_ += byte;
            } else {
                // The first 4096 bytes are kept for the report and the rest is dropped up to the
                // line end, so a line without end cannot fill the memory.
                overlong_ = true;
            }
            continue;
        }
        if (overlong_) {
            actions.push_back(NotUnderstood{partial_ + "..."});
        } else if (!words(partial_).empty()) {
            actions.push_back(operatorAction(partial_));
        }
        partial_.clear();
        overlong_ = false;
    }
    return actions;
}

}  // namespace pelorin::keyersim
