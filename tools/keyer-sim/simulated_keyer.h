#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/keyer-sim/events.h"
#include "tools/keyer-sim/host_protocol.h"

namespace pelorin::keyersim {

// The answer to host open: the version of the keyer's firmware, 23 (decimal), as many keyers
// give it.
inline constexpr std::uint8_t VersionByte = 23;
inline constexpr int PowerUpSpeedWpm = 20;
inline constexpr std::uint8_t PowerUpMode = 0x00;
inline constexpr std::uint8_t PowerUpPinConfiguration = 0x0E;
inline constexpr int MinimumSpeedWpm = 5;
inline constexpr int MaximumSpeedWpm = 99;
// The characters the send buffer holds (those not keyed yet), unless told otherwise.
inline constexpr std::size_t DefaultBufferCapacity = 128;
// A command that has waited this long for its remaining bytes is reported (once); the
// keyer goes on waiting for them.
inline constexpr Micros StallReportAfter{1'000'000};

// A status byte, 110xxxxx, which the keyer sends in host mode whenever its state changes.
namespace status_bit {
inline constexpr std::uint8_t Form = 0xC0;
inline constexpr std::uint8_t StopSending = 0x01;  // the buffer is more than "full"
inline constexpr std::uint8_t BreakIn = 0x02;      // the paddle was touched: buffer cleared
inline constexpr std::uint8_t Busy = 0x04;         // keying
inline constexpr std::uint8_t Waiting = 0x10;  // never set here: nothing is simulated that waits
}  // namespace status_bit

// The length of `dots` dot units at a speed: a dot lasts 1200 / wpm milliseconds.
Micros dotUnits(int dots, int speedWpm);

// "Stop sending" above two thirds of the buffer, as the protocol's documentation has it, and
// cleared below half of that (one third of the buffer), at least once the buffer is empty.
constexpr std::size_t defaultStopAbove(std::size_t capacity) { return capacity * 2 / 3; }
constexpr std::size_t defaultResumeBelow(std::size_t stopAbove) {
    return stopAbove < 2 ? 1 : (stopAbove + 1) / 2;
}

// How a keyer behaves where keyers differ.
struct KeyerBehaviour {
    std::size_t capacity = DefaultBufferCapacity;
    // "Stop sending" is set once more than `stopAbove` characters wait in the buffer and
    // cleared once fewer than `resumeBelow` do (1 <= resumeBelow <= stopAbove + 1).
    std::size_t stopAbove = defaultStopAbove(DefaultBufferCapacity);
    std::size_t resumeBelow = defaultResumeBelow(defaultStopAbove(DefaultBufferCapacity));
    bool keysLowerCase = false;  // most keyers ignore a to z
    bool silent = false;         // sends nothing back: a device that only listens
    // Every open of the line reboots the keyer, which then takes this long to start.
    std::optional<Micros> rebootOnOpen;

    // A keyer with a buffer of `capacity` and the default thresholds for it.
    static KeyerBehaviour withBuffer(std::size_t capacity) {
        KeyerBehaviour behaviour;
        behaviour.capacity = capacity;
        behaviour.stopAbove = defaultStopAbove(capacity);
        behaviour.resumeBelow = defaultResumeBelow(behaviour.stopAbove);
        return behaviour;
    }
};

// A keyer in host mode, without its hardware: it reads the byte stream, keeps the state the
// host sets and keys its send buffer out in (virtual) real time, and in host mode it answers
// host open and reports its state in status bytes. Everything it does is told to the sink as
// timed events, in time order; the bytes it sends back are event::Reply.
//
// The send buffer holds `capacity` characters; a character that arrives while it is full is
// dropped, and each run of such drops is reported in one line once the buffer has room again.
// Commands never wait in the buffer and are never dropped.
//
// Time is injected: receive(), advance() and the rest are given the current time, which never
// goes back; nextDeadline() says when advance() must be called next (keying goes on without
// further bytes). Events are stamped with the exact time they happen on the keyer's own
// schedule, which may lie a little before the time of the call that reports them.
class SimulatedKeyer {
public:
    using Sink = std::function<void(const TimedEvent&)>;

    explicit SimulatedKeyer(Sink sink, KeyerBehaviour behaviour = {});

    void receive(std::span<const std::uint8_t> bytes, Micros now);
    void advance(Micros now);
    std::optional<Micros> nextDeadline() const;
    // The operator touches the paddle for `held`: the buffer is cleared, the character being
    // keyed is cut, and break-in is reported until the paddle is let go. Text that arrives
    // meanwhile waits in the buffer.
    void touchPaddle(Micros now, Micros held = Micros{0});
    // Another program opened the line: a keyer that reboots on open does so now.
    void lineOpened(Micros now);
    // The end of the run: reports a command left incomplete and what was keyed.
    void finish(Micros now);

    bool hostMode() const { return hostMode_; }
    bool hostCloseSeen() const { return hostCloseSeen_; }
    bool idle() const { return !busy_; }
    bool booting() const { return bootEnd_.has_value(); }
    int speedWpm() const { return speedWpm_; }
    std::uint8_t mode() const { return mode_; }
    std::uint8_t pinConfiguration() const { return pinConfiguration_; }
    std::size_t buffered() const { return buffer_.size(); }
    std::size_t capacity() const { return behaviour_.capacity; }
    std::size_t droppedByFullBuffer() const { return droppedByFullBuffer_; }
    const std::string& keyedText() const { return keyedText_; }
    // What the status byte says now (whether or not it is sent).
    std::uint8_t status() const;

private:
    enum class Step { Mark, ElementGap, CharacterGap, WordGap };

    void emit(Micros time, Event event);
    void report(Micros time, std::string text);
    void reply(Micros time, std::uint8_t byte, event::Reply::Kind kind);
    void receiveByte(std::uint8_t byte, Micros now);
    void execute(const Command& command, Micros now);
    void executeAdmin(const Command& command, Micros now);
    void queueText(std::uint8_t byte, Micros now);
    std::size_t dropBuffer();
    // Ends the sign or gap being keyed at `time`, the key up, and goes idle.
    void cutKeying(Micros time);
    // The power-up state (out of host mode, nothing buffered); returns what was dropped.
    std::size_t powerUp(Micros time);
    // Reports the characters dropped since the buffer was last found full, if any.
    void reportFullBufferDrops(Micros time);
    // Starts the next character of the buffer at `time`, or goes idle when there is none.
    void startNextCharacter(Micros time);
    void startStep(Step step, int dots, Micros time);
    void completeStep();
    void releasePaddle(Micros time);
    void finishBooting(Micros time);
    // Sends a status byte when the state has changed since the last one (host mode only).
    void updateStatus(Micros time);

    Sink sink_;
    KeyerBehaviour behaviour_;
    HostModeParser parser_;
    std::optional<Micros> waitingSince_;
    bool stallReported_ = false;

    bool hostMode_ = false;
    bool hostCloseSeen_ = false;
    int speedWpm_ = PowerUpSpeedWpm;
    std::uint8_t mode_ = PowerUpMode;
    std::uint8_t pinConfiguration_ = PowerUpPinConfiguration;

    std::deque<std::uint8_t> buffer_;  // text not keyed yet
    std::string keyedText_;            // every character keyed so far (skipped ones not)
    std::size_t skipped_ = 0;
    std::size_t dropped_ = 0;  // by clear buffer, backspace, reset, the paddle and reboots
    std::size_t droppedByFullBuffer_ = 0;
    std::size_t unreportedFullBufferDrops_ = 0;
    std::size_t lowerCaseIgnored_ = 0;

    bool stopSending_ = false;
    std::optional<Micros> paddleRelease_;  // while the paddle is held
    Micros paddleTouched_{0};
    std::uint8_t lastStatus_ = status_bit::Form;
    std::optional<Micros> bootEnd_;  // while rebooting: what arrives until then is lost
    std::size_t lostWhileBooting_ = 0;
    std::size_t lostInAll_ = 0;

    bool busy_ = false;
    Step step_ = Step::CharacterGap;
    std::string_view code_;  // the elements of the sign being keyed
    std::size_t element_ = 0;
    Micros stepEnd_{0};
};

// A status byte in words: "busy, stop sending", "break-in", "idle".
std::string describeStatus(std::uint8_t status);

// What a mode byte (0E) and a pin configuration byte (09) set, in words.
std::string describeMode(std::uint8_t mode);
std::string describePinConfiguration(std::uint8_t pins);

}  // namespace pelorin::keyersim
