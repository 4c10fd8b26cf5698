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

inline constexpr std::uint8_t VersionByte = 0x23;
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

// The length of `dots` dot units at a speed: a dot lasts 1200 / wpm milliseconds.
Micros dotUnits(int dots, int speedWpm);

// A keyer in host mode, without its hardware: it reads the byte stream, keeps the state the
// host sets and keys its send buffer out in (virtual) real time. Everything it does is told
// to the sink as timed events, in time order.
//
// The send buffer holds `capacity` characters; a character that arrives while it is full is
// dropped, and each run of such drops is reported in one line once the buffer has room again.
// Commands never wait in the buffer and are never dropped.
//
// Time is injected: receive() and advance() are given the current time, which never goes
// back; nextDeadline() says when advance() must be called next (keying goes on without
// further bytes). Events are stamped with the exact time they happen on the keyer's own
// schedule, which may lie a little before the time of the call that reports them.
class SimulatedKeyer {
public:
    using Sink = std::function<void(const TimedEvent&)>;

    explicit SimulatedKeyer(Sink sink, std::size_t capacity = DefaultBufferCapacity);

    void receive(std::span<const std::uint8_t> bytes, Micros now);
    void advance(Micros now);
    std::optional<Micros> nextDeadline() const;
    // The end of the run: reports a command left incomplete and what was keyed.
    void finish(Micros now);

    bool hostMode() const { return hostMode_; }
    bool hostCloseSeen() const { return hostCloseSeen_; }
    bool idle() const { return !busy_; }
    int speedWpm() const { return speedWpm_; }
    std::uint8_t mode() const { return mode_; }
    std::uint8_t pinConfiguration() const { return pinConfiguration_; }
    std::size_t buffered() const { return buffer_.size(); }
    std::size_t capacity() const { return capacity_; }
    std::size_t droppedByFullBuffer() const { return droppedByFullBuffer_; }
    const std::string& keyedText() const { return keyedText_; }

private:
    enum class Step { Mark, ElementGap, CharacterGap, WordGap };

    void emit(Micros time, Event event);
    void report(Micros time, std::string text);
    void receiveByte(std::uint8_t byte, Micros now);
    void execute(const Command& command, Micros now);
    void executeAdmin(const Command& command, Micros now);
    void queueText(std::uint8_t byte, Micros now);
    std::size_t dropBuffer();
    // Reports the characters dropped since the buffer was last found full, if any.
    void reportFullBufferDrops(Micros time);
    // Starts the next character of the buffer at `time`, or goes idle when there is none.
    void startNextCharacter(Micros time);
    void startStep(Step step, int dots, Micros time);
    void completeStep();

    Sink sink_;
    HostModeParser parser_;
    std::optional<Micros> waitingSince_;
    bool stallReported_ = false;

    bool hostMode_ = false;
    bool hostCloseSeen_ = false;
    int speedWpm_ = PowerUpSpeedWpm;
    std::uint8_t mode_ = PowerUpMode;
    std::uint8_t pinConfiguration_ = PowerUpPinConfiguration;

    std::size_t capacity_;
    std::deque<std::uint8_t> buffer_;  // text not keyed yet
    std::string keyedText_;            // every character keyed so far (skipped ones not)
    std::size_t skipped_ = 0;
    std::size_t dropped_ = 0;  // by clear buffer, backspace and reset
    std::size_t droppedByFullBuffer_ = 0;
    std::size_t unreportedFullBufferDrops_ = 0;

    bool busy_ = false;
    Step step_ = Step::CharacterGap;
    std::string_view code_;  // the elements of the sign being keyed
    std::size_t element_ = 0;
    Micros stepEnd_{0};
};

// What a mode byte (0E) and a pin configuration byte (09) set, in words.
std::string describeMode(std::uint8_t mode);
std::string describePinConfiguration(std::uint8_t pins);

}  // namespace pelorin::keyersim
