#include "tools/keyer-sim/simulated_keyer.h"

#include <algorithm>
#include <utility>

#include "tools/keyer-sim/byte_text.h"

namespace pelorin::keyersim {
namespace {

constexpr std::uint8_t Space = 0x20;
constexpr std::size_t LongestArgumentListShown = 16;

std::string argumentsInHex(const std::vector<std::uint8_t>& arguments) {
    if (arguments.size() > LongestArgumentListShown) {
        return " (" + std::to_string(arguments.size()) + " bytes)";
    }
    std::string text;
    for (std::uint8_t byte : arguments) text += " " + hexByte(byte);
    return text;
}

std::string characters(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " character" : " characters");
}

}  // namespace

Micros dotUnits(int dots, int speedWpm) {
    const long long wpm = speedWpm;
    return Micros{(dots * 1'200'000LL + wpm / 2) / wpm};
}

std::string describeMode(std::uint8_t mode) {
    static constexpr std::string_view PaddleModes[] = {"iambic B", "iambic A", "ultimatic", "bug"};
    std::string text(PaddleModes[(mode >> 4) & 0x03]);
    if (mode & 0x80) text += ", paddle watchdog off";
    if (mode & 0x40) text += ", paddle echo";
    if (mode & 0x08) text += ", paddles swapped";
    if (mode & 0x04) text += ", serial echo (not simulated)";
    if (mode & 0x02) text += ", autospace";
    if (mode & 0x01) text += ", contest spacing (not simulated)";
    return text;
}

std::string describePinConfiguration(std::uint8_t pins) {
    std::string text;
    switch (pins & 0x0C) {
    case 0x0C: text = "key outputs 1 and 2"; break;
    case 0x04: text = "key output 1"; break;
    case 0x08: text = "key output 2"; break;
    default: text = "no key output"; break;
    }
    text += (pins & 0x02) ? ", sidetone on" : ", sidetone off";
    text += (pins & 0x01) ? ", PTT on" : ", PTT off";
    if (pins & 0xF0) text += ", other bits " + hexByte(static_cast<std::uint8_t>(pins & 0xF0));
    return text;
}

SimulatedKeyer::SimulatedKeyer(Sink sink, std::size_t capacity)
    : sink_(std::move(sink)), capacity_(capacity) {}

void SimulatedKeyer::emit(Micros time, Event event) { sink_(TimedEvent{time, std::move(event)}); }

void SimulatedKeyer::report(Micros time, std::string text) {
    emit(time, event::Report{std::move(text)});
}

void SimulatedKeyer::receive(std::span<const std::uint8_t> bytes, Micros now) {
    advance(now);
    for (std::uint8_t byte : bytes) {
        emit(now, event::Received{byte});
        receiveByte(byte, now);
    }
}

void SimulatedKeyer::receiveByte(std::uint8_t byte, Micros now) {
    std::visit(
        [&](const auto& result) {
            using Result = std::decay_t<decltype(result)>;
            if constexpr (std::is_same_v<Result, Command>) {
                execute(result, now);
            } else if constexpr (std::is_same_v<Result, HostModeParser::Text>) {
                queueText(result.byte, now);
            } else if constexpr (std::is_same_v<Result, HostModeParser::Ignored>) {
                report(now, "ignored " + byteInWords(result.byte) + ": not in host mode");
            }
        },
        parser_.feed(byte, hostMode_));
    // Every byte of an unfinished command restarts the wait.
    if (parser_.waiting()) {
        waitingSince_ = now;
        stallReported_ = false;
    } else {
        waitingSince_.reset();
    }
}

void SimulatedKeyer::execute(const Command& command, Micros now) {
    if (command.admin) {
        executeAdmin(command, now);
        return;
    }
    const std::uint8_t value = command.arguments.empty() ? 0 : command.arguments[0];
    switch (command.code) {
    case command_byte::Speed:
        if (value == 0) {
            report(now, "speed 0: the speed pot is asked for; there is none here, staying at " +
                            std::to_string(speedWpm_) + " wpm");
        } else if (value < MinimumSpeedWpm || value > MaximumSpeedWpm) {
            report(now, "speed " + std::to_string(value) + " wpm is outside 5 to 99, staying at " +
                            std::to_string(speedWpm_) + " wpm");
        } else {
            speedWpm_ = value;
            report(now, "speed " + std::to_string(value) + " wpm");
        }
        return;
    case command_byte::Backspace:
        reportFullBufferDrops(now);
        if (buffer_.empty()) {
            report(now, "backspace: nothing to drop");
        } else {
            const std::uint8_t last = buffer_.back();
            buffer_.pop_back();
            ++dropped_;
            report(now, "backspace: " + byteInWords(last) + " dropped");
        }
        return;
    case command_byte::PinConfiguration:
        pinConfiguration_ = value;
        report(now, "pin configuration " + hexByte(value) + ": " + describePinConfiguration(value));
        return;
    case command_byte::ClearBuffer:
        reportFullBufferDrops(now);
        report(now, "clear buffer: " + characters(dropBuffer()) + " dropped");
        return;
    case command_byte::Mode:
        mode_ = value;
        report(now, "mode " + hexByte(value) + ": " + describeMode(value));
        return;
    case command_byte::Null: report(now, "null command"); return;
    default:
        report(now, std::string(commandName(command.code)) + argumentsInHex(command.arguments) +
                        ": not simulated");
        return;
    }
}

void SimulatedKeyer::executeAdmin(const Command& command, Micros now) {
    switch (command.code) {
    case admin_command::HostOpen:
        report(now, std::string(hostMode_ ? "host open again" : "host open") +
                        " (answered version " + hexByte(VersionByte) + ")");
        hostMode_ = true;
        emit(now, event::Reply{VersionByte});
        return;
    case admin_command::HostClose:
        hostCloseSeen_ = true;
        if (!hostMode_) {
            report(now, "host close (not in host mode)");
        } else {
            hostMode_ = false;
            report(now, buffer_.empty()
                            ? std::string("host close")
                            : "host close: " + characters(buffer_.size()) + " still to key");
        }
        return;
    case admin_command::Reset: {
        reportFullBufferDrops(now);
        const std::size_t dropped = dropBuffer();
        hostMode_ = false;
        speedWpm_ = PowerUpSpeedWpm;
        mode_ = PowerUpMode;
        pinConfiguration_ = PowerUpPinConfiguration;
        report(now, "reset: power-up state, out of host mode, " + characters(dropped) + " dropped");
        return;
    }
    case admin_command::EchoTest:
        report(now, "echo test " + hexByte(command.arguments[0]) + " (answered " +
                        hexByte(command.arguments[0]) + ")");
        emit(now, event::Reply{command.arguments[0]});
        return;
    default: {
        const std::string_view name = adminCommandName(command.code);
        if (name.empty()) {
            report(now, "admin command " + hexByte(command.code) + ": unknown, ignored");
        } else {
            report(now, "admin " + std::string(name) + argumentsInHex(command.arguments) +
                            ": not simulated");
        }
        return;
    }
    }
}

void SimulatedKeyer::queueText(std::uint8_t byte, Micros now) {
    if (buffer_.size() >= capacity_) {
        ++droppedByFullBuffer_;
        ++unreportedFullBufferDrops_;
        return;
    }
    buffer_.push_back(byte);
    if (!busy_) startNextCharacter(now);
}

std::size_t SimulatedKeyer::dropBuffer() {
    const std::size_t count = buffer_.size();
    buffer_.clear();
    dropped_ += count;
    return count;
}

void SimulatedKeyer::reportFullBufferDrops(Micros time) {
    if (unreportedFullBufferDrops_ == 0) return;
    report(time, "buffer full: " + characters(unreportedFullBufferDrops_) + " dropped");
    unreportedFullBufferDrops_ = 0;
}

void SimulatedKeyer::startNextCharacter(Micros time) {
    if (!buffer_.empty()) reportFullBufferDrops(time);  // taking one makes room
    while (!buffer_.empty()) {
        const std::uint8_t byte = buffer_.front();
        buffer_.pop_front();
        const std::optional<MorseSign> sign = morseSign(byte);
        if (byte != Space && !sign) {
            ++skipped_;
            report(time, "no Morse code for " + byteInWords(byte) + ", skipped");
            continue;
        }
        if (!busy_) {
            busy_ = true;
            emit(time, event::Active{});
        }
        keyedText_ += static_cast<char>(byte);
        if (byte == Space) {
            emit(time, event::WordSpace{});
            // The character gap of 3 dots before it and these 4 make the word gap of 7.
            startStep(Step::WordGap, 4, time);
        } else {
            emit(time, event::SignStarted{byte, *sign});
            code_ = sign->code;
            element_ = 0;
            startStep(Step::Mark, code_[0] == '-' ? 3 : 1, time);
        }
        return;
    }
    if (busy_) {
        busy_ = false;
        emit(time, event::Idle{});
    }
}

void SimulatedKeyer::startStep(Step step, int dots, Micros time) {
    // Each element and each gap takes the speed at its start: a speed change applies from
    // the next one.
    step_ = step;
    stepEnd_ = time + dotUnits(dots, speedWpm_);
    if (step == Step::Mark) emit(time, event::KeyDown{});
}

void SimulatedKeyer::completeStep() {
    const Micros time = stepEnd_;
    switch (step_) {
    case Step::Mark:
        emit(time, event::KeyUp{});
        ++element_;
        if (element_ < code_.size()) {
            startStep(Step::ElementGap, 1, time);
        } else {
            startStep(Step::CharacterGap, 3, time);
        }
        return;
    case Step::ElementGap: startStep(Step::Mark, code_[element_] == '-' ? 3 : 1, time); return;
    case Step::CharacterGap:
    case Step::WordGap: startNextCharacter(time); return;
    }
}

void SimulatedKeyer::advance(Micros now) {
    for (;;) {
        const std::optional<Micros> stall = waitingSince_ && !stallReported_
                                                ? std::optional(*waitingSince_ + StallReportAfter)
                                                : std::nullopt;
        const bool stepDue = busy_ && stepEnd_ <= now;
        const bool stallDue = stall && *stall <= now;
        if (stepDue && (!stallDue || stepEnd_ <= *stall)) {
            completeStep();
        } else if (stallDue) {
            stallReported_ = true;
            report(*stall, "still waiting: " + parser_.describeWaiting());
        } else {
            return;
        }
    }
}

std::optional<Micros> SimulatedKeyer::nextDeadline() const {
    std::optional<Micros> deadline;
    if (busy_) deadline = stepEnd_;
    if (waitingSince_ && !stallReported_) {
        const Micros stall = *waitingSince_ + StallReportAfter;
        deadline = deadline ? std::min(*deadline, stall) : stall;
    }
    return deadline;
}

void SimulatedKeyer::finish(Micros now) {
    advance(now);
    reportFullBufferDrops(now);
    if (parser_.waiting()) report(now, "incomplete at the end: " + parser_.describeWaiting());
    std::string text = "end: keyed \"" + keyedText_ + "\" (" + characters(keyedText_.size()) + ")";
    if (skipped_ > 0) text += ", " + std::to_string(skipped_) + " without a Morse code skipped";
    if (dropped_ > 0) text += ", " + std::to_string(dropped_) + " dropped";
    if (droppedByFullBuffer_ > 0) {
        text += ", " + std::to_string(droppedByFullBuffer_) + " dropped by a full buffer";
    }
    if (!buffer_.empty()) text += ", " + std::to_string(buffer_.size()) + " not keyed yet";
    report(now, std::move(text));
}

}  // namespace pelorin::keyersim
