/*
 * Turns a stream of input bytes into actions, at most one for each line. add() gathers bytes in
 * partial_ until a newline, so a line may arrive over several calls, and an unfinished one waits.
 * operatorAction() then matches the words of the finished line; what fits no command comes back as
 * NotUnderstood with its text.
 */
#include "tools/keyer-sim/operator_input.h"

#include <algorithm>
#include <optional>

#include "tools/keyer-sim/decimal_number.h"

namespace pelorin::keyersim {
namespace {

constexpr std::size_t LongestLine = 4096;
// With "\r" a blank, a line that ends in CR LF reads like one that ends in LF.
constexpr std::string_view Blanks = " \t\r";

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    for (std::size_t at = line.find_first_not_of(Blanks); at != line.npos;
         at = line.find_first_not_of(Blanks, at)) {
        // The last word has no blank after it: find_first_of gives npos, which min turns into the
        // line's end.
        const std::size_t end = std::min(line.find_first_of(Blanks, at), line.size());
        found.push_back(line.substr(at, end - at));
        at = end;
    }
    return found;
}

// A number of milliseconds from `lowest` up to `longest`.
std::optional<Micros> milliseconds(std::string_view text, std::uint64_t lowest, Micros longest) {
    const auto highest = static_cast<std::uint64_t>(longest.count() / 1000);
    const std::optional<std::uint64_t> number = decimalNumber(text, lowest, highest);
    if (!number) return std::nullopt;
    // The range check came first, so the product stays within `longest`: "250" gives 250000 us.
    return Micros{static_cast<Micros::rep>(*number) * 1000};
}

}  // namespace

OperatorAction operatorAction(std::string_view line) {
    const std::vector<std::string_view> parts = words(line);
    if (!parts.empty() && parts[0] == "paddle" && parts.size() <= 2) {
        if (parts.size() == 1) return PaddleTouch{};
        // A hold of 0 is accepted, while a stall starts at 1; a number out of range falls through
        // to NotUnderstood.
        if (const std::optional<Micros> held = milliseconds(parts[1], 0, LongestPaddleHold)) {
            return PaddleTouch{*held};
        }
    }
    if (parts.size() == 2 && parts[0] == "stall") {
        if (const std::optional<Micros> length = milliseconds(parts[1], 1, LongestLineStall)) {
            return LineStall{*length};
        }
    }
    return NotUnderstood{std::string(line)};
}

std::vector<OperatorAction> OperatorInput::add(std::string_view bytes) {
    std::vector<OperatorAction> actions;
    for (const char byte : bytes) {
        if (byte != '\n') {
            // Bounds the memory that a line without a newline can take: byte 4097 and later ones
            // are dropped, and the line is reported by its beginning, never run as a command.
            if (partial_.size() < LongestLine) {
                partial_ += byte;
            } else {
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
