/*
 * Simulates a keyer on timestamps alone: it reads no clock and does not sleep, but takes the time
 * from its caller and hands timed events to the sink. Received bytes pass through a parser and
 * become commands, which act on the settings and the buffer, or text, which waits in the buffer
 * and is keyed as a chain of marks and gaps. Bytes, paddle touches, reboots and the end first call
 * advance, which carries out what fell due earlier, so calls must come in order of time.
 * Full-buffer drops are gathered and reported before the next event that changes the buffer.
 */
#include "tools/keyer-sim/simulated_keyer.h"

#include <algorithm>
#include <utility>

#include "tools/keyer-sim/byte_text.h"

namespace pelorin::keyersim {
namespace {

constexpr std::uint8_t Space = 0x20;
constexpr std::size_t LongestArgumentListShown = 16;

// Up to 16 arguments are written out byte by byte, each after a space; 17 of them become " (17
// bytes)".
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

std::string bytes(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

bool lowerCase(std::uint8_t byte) { return byte >= 'a' && byte <= 'z'; }

}  // namespace

// A dot lasts 1,200,000 / wpm microseconds. Multiplying before dividing rounds once for the whole
// step, and adding wpm / 2 rounds to the nearest: 3 dots at 7 wpm are 3,600,003 / 7 = 514,286. The
// speed must not be zero.
Micros dotUnits(int dots, int speedWpm) {
    const long long wpm = speedWpm;
    return Micros{(dots * 1'200'000LL + wpm / 2) / wpm};
}

// Bits 4 and 5 choose the paddle mode, and the others add a phrase each. 0x52 has 01 in those two
// bits, plus 0x40 and 0x02, and reads "iambic A, paddle echo, autospace".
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

// Bits 2 and 3 together choose the outputs, and the upper four are shown as a number. 0x16 gives
// key output 1, sidetone on, PTT off and other bits 0x10.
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

std::string describeStatus(std::uint8_t status) {
    std::string text;
    const auto add = [&text](std::string_view words) {
        if (!text.empty()) text += ", ";
        text += words;
    };
    if (status & status_bit::Waiting) add("waiting");
    if (status & status_bit::Busy) add("busy");
    if (status & status_bit::BreakIn) add("break-in");
    if (status & status_bit::StopSending) add("stop sending");
    return text.empty() ? "idle" : text;
}

SimulatedKeyer::SimulatedKeyer(Sink sink, KeyerBehaviour behaviour)
    : sink_(std::move(sink)), behaviour_(behaviour) {}

void SimulatedKeyer::emit(Micros time, Event event) { sink_(TimedEvent{time, std::move(event)}); }

void SimulatedKeyer::report(Micros time, std::string text) {
    emit(time, event::Report{std::move(text)});
}

// A silent keyer still changes state and reports what it does; only its answers are held back.
void SimulatedKeyer::reply(Micros time, std::uint8_t byte, event::Reply::Kind kind) {
    if (behaviour_.silent) return;
    emit(time, event::Reply{byte, kind});
}

void SimulatedKeyer::receive(std::span<const std::uint8_t> bytes, Micros now) {
    // What is due by now comes before the new bytes: a boot that ends at this very moment is over,
    // and the bytes are taken.
    advance(now);
    for (std::uint8_t byte : bytes) {
        emit(now, event::Received{byte});
        if (bootEnd_) {
            ++lostWhileBooting_;
        } else {
            receiveByte(byte, now);
        }
    }
}

std::uint8_t SimulatedKeyer::status() const {
    std::uint8_t status = status_bit::Form;
    if (stopSending_) status |= status_bit::StopSending;
    if (paddleRelease_) status |= status_bit::BreakIn;
    if (busy_) status |= status_bit::Busy;
    return status;
}

// Two thresholds keep the flag from flickering. With stopAbove 10 and resumeBelow 5, the 11th
// waiting byte sets it, and it stays set until 4 are left.
void SimulatedKeyer::updateStatus(Micros time) {
    const std::size_t waiting = buffer_.size();
    if (!stopSending_ && waiting > behaviour_.stopAbove) {
        stopSending_ = true;
    } else if (stopSending_ && waiting < behaviour_.resumeBelow) {
        stopSending_ = false;
    }
    // The host hears of a status only when it differs from the last one. Outside host mode
    // lastStatus_ is left as it was; opening host mode sets it anew.
    if (!hostMode_ || status() == lastStatus_) return;
    lastStatus_ = status();
    reply(time, lastStatus_, event::Reply::Kind::Status);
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
        // With no command pending, nextDeadline must have no stall to announce.
        waitingSince_.reset();
    }
    // Runs after the byte has taken effect, so the answer to a host open goes out before any
    // status that follows it.
    updateStatus(now);
}

void SimulatedKeyer::execute(const Command& command, Micros now) {
    if (command.admin) {
        executeAdmin(command, now);
        return;
    }
    // A command without arguments reads as value 0.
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
        // The drops happened before this command, so they are reported before it. Only waiting
        // text can be taken back: the character being keyed has already left the buffer.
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
        // The character being keyed is not in the buffer, so it carries on to its end.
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
        report(now, hostMode_ ? "host open again" : "host open");
        hostMode_ = true;
        // The host learns the state afresh: a status follows the answer unless it is idle.
        lastStatus_ = status_bit::Form;
        reply(now, VersionByte, event::Reply::Kind::Version);
        return;
    case admin_command::HostClose:
        hostCloseSeen_ = true;
        if (!hostMode_) {
            report(now, "host close (not in host mode)");
        } else {
            // Leaving host mode touches neither the buffer nor the keying: what is waiting is
            // still sent, but without status bytes.
            hostMode_ = false;
            report(now, buffer_.empty()
                            ? std::string("host close")
                            : "host close: " + characters(buffer_.size()) + " still to key");
        }
        return;
    case admin_command::Reset:
        report(now,
               "reset: power-up state, out of host mode, " + characters(powerUp(now)) + " dropped");
        return;
    case admin_command::EchoTest:
        report(now, "echo test " + hexByte(command.arguments[0]));
        reply(now, command.arguments[0], event::Reply::Kind::Echo);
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

// Lower case is checked before the room in the buffer, so an ignored letter is not also counted as
// a full-buffer drop. When the keyer is idle and the paddle is not held, the byte starts keying
// within this call.
void SimulatedKeyer::queueText(std::uint8_t byte, Micros now) {
    if (lowerCase(byte) && !behaviour_.keysLowerCase) {
        ++lowerCaseIgnored_;
        report(now, "ignored " + byteInWords(byte) + ": lower case");
        return;
    }
    if (buffer_.size() >= behaviour_.capacity) {
        // Drops are not reported one by one: a long overrun would fill the transcript. One counter
        // is for the next report, the other for the total in finish.
        ++droppedByFullBuffer_;
        ++unreportedFullBufferDrops_;
        return;
    }
    buffer_.push_back(byte);
    if (!busy_ && !paddleRelease_) startNextCharacter(now);
}

// Adds to dropped_, which finish shows apart from the characters a full buffer turned away.
std::size_t SimulatedKeyer::dropBuffer() {
    const std::size_t count = buffer_.size();
    buffer_.clear();
    dropped_ += count;
    return count;
}

void SimulatedKeyer::cutKeying(Micros time) {
    if (!busy_) return;
    // In a gap the key is already up, so a second KeyUp would have no KeyDown to match. stepEnd_
    // may keep its old value, as nextDeadline looks at it only while busy_ is set.
    if (step_ == Step::Mark) emit(time, event::KeyUp{});
    busy_ = false;
    emit(time, event::Idle{});
}

// Returns the number of characters dropped for the caller's report. Keying, paddle and parser are
// not touched here; lineOpened clears those itself before it calls this.
std::size_t SimulatedKeyer::powerUp(Micros time) {
    reportFullBufferDrops(time);
    const std::size_t dropped = dropBuffer();
    hostMode_ = false;
    speedWpm_ = PowerUpSpeedWpm;
    mode_ = PowerUpMode;
    pinConfiguration_ = PowerUpPinConfiguration;
    stopSending_ = false;
    return dropped;
}

void SimulatedKeyer::touchPaddle(Micros now, Micros held) {
    advance(now);
    reportFullBufferDrops(now);
    cutKeying(now);
    report(now, "paddle touched: break-in, " + characters(dropBuffer()) + " dropped");
    paddleTouched_ = now;
    const Micros release = now + held;
    // A second touch may lengthen the hold but not shorten it: with a release due at 500 ms, a
    // touch at 300 ms held for 100 ms still ends at 500.
    paddleRelease_ = paddleRelease_ ? std::max(*paddleRelease_, release) : release;
    // Must come before the last advance, which may let the paddle go at once; the host would then
    // miss the break-in status.
    updateStatus(now);
    advance(now);  // a touch without a hold is let go at once
}

// The release time is cleared first, because status() derives the break-in bit from it.
// startNextCharacter then keys text that arrived during the hold, or, with none waiting, just
// sends the changed status. A touch without a hold gets no "let go" report.
void SimulatedKeyer::releasePaddle(Micros time) {
    paddleRelease_.reset();
    if (time > paddleTouched_) report(time, "paddle let go");
    startNextCharacter(time);
}

void SimulatedKeyer::lineOpened(Micros now) {
    if (!behaviour_.rebootOnOpen) return;
    advance(now);
    cutKeying(now);
    paddleRelease_.reset();
    // A fresh parser forgets a half-received command, and its stall timer goes with it.
    parser_ = HostModeParser{};
    waitingSince_.reset();
    stallReported_ = false;
    report(now, "reboot (the line was opened): power-up state, out of host mode, " +
                    characters(powerUp(now)) + " dropped");
    bootEnd_ = now + *behaviour_.rebootOnOpen;
    advance(now);  // a reboot that takes no time is over at once
}

// Moves the count of this boot into the total and starts again from zero for the next one.
void SimulatedKeyer::finishBooting(Micros time) {
    bootEnd_.reset();
    report(time, "booted: " + bytes(lostWhileBooting_) + " lost while booting");
    lostInAll_ += lostWhileBooting_;
    lostWhileBooting_ = 0;
}

void SimulatedKeyer::reportFullBufferDrops(Micros time) {
    if (unreportedFullBufferDrops_ == 0) return;
    report(time, "buffer full: " + characters(unreportedFullBufferDrops_) + " dropped");
    unreportedFullBufferDrops_ = 0;
}

// Takes characters from the front until one can be keyed, starts it and returns; the rest follow
// when its steps are done. busy_ stays set between characters, so Active and Idle enclose a whole
// run of text, and Idle comes only when the buffer runs out.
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
        // Recorded at the start, so a character cut short by the paddle or a reboot still counts
        // as keyed.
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
        updateStatus(time);
        return;
    }
    if (busy_) {
        busy_ = false;
        emit(time, event::Idle{});
    }
    updateStatus(time);
}

void SimulatedKeyer::startStep(Step step, int dots, Micros time) {
    // Each element and each gap takes the speed at its start: a speed change applies from
    // the next one.
    step_ = step;
    stepEnd_ = time + dotUnits(dots, speedWpm_);
    if (step == Step::Mark) emit(time, event::KeyDown{});
}

// The next step starts at the planned end of this one, not at the time of the call, so late calls
// add no drift. At 20 wpm a dot is 60 ms: the code ".-" begun at 0 has the key up at 60, down at
// 120, up at 300, and the next character at 480.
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
    // The deadline is looked up afresh in each round, since one step usually schedules another
    // that may also be due. Each branch has to clear or move its own deadline, or the loop would
    // not end.
    for (std::optional<Micros> due = nextDeadline(); due && *due <= now; due = nextDeadline()) {
        // At the same moment the keying goes first, as it was scheduled first.
        if (busy_ && stepEnd_ == *due) {
            completeStep();
        } else if (paddleRelease_ == due) {
            releasePaddle(*due);
        } else if (bootEnd_ == due) {
            finishBooting(*due);
        } else {
            // Setting the flag takes the stall out of nextDeadline, so one wait is reported once
            // until another byte of the command restarts it.
            stallReported_ = true;
            report(*due, "still waiting: " + parser_.describeWaiting());
        }
    }
}

// Gives the earliest pending moment, or nothing when the keyer has nothing planned; empty times
// are passed over.
std::optional<Micros> SimulatedKeyer::nextDeadline() const {
    std::optional<Micros> deadline;
    const auto consider = [&deadline](std::optional<Micros> time) {
        if (time && (!deadline || *time < *deadline)) deadline = time;
    };
    if (busy_) consider(stepEnd_);
    if (waitingSince_ && !stallReported_) consider(*waitingSince_ + StallReportAfter);
    consider(paddleRelease_);
    consider(bootEnd_);
    return deadline;
}

// Brings the state up to date before the totals are put together. Counts of zero are left out of
// the summary, except that of the keyed characters.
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
    if (lowerCaseIgnored_ > 0) {
        text +=
            ", " + std::to_string(lowerCaseIgnored_) +
            (lowerCaseIgnored_ == 1 ? " lower-case letter ignored" : " lower-case letters ignored");
    }
    // A boot still under way has not yet been added to lostInAll_, so its count is added here.
    if (const std::size_t lost = lostInAll_ + lostWhileBooting_; lost > 0) {
        text += ", " + bytes(lost) + " lost while booting";
    }
    report(now, std::move(text));
}

}  // namespace pelorin::keyersim
