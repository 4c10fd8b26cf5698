#pragma once

#include <cstdint>
#include <optional>
#include <ostream>

#include "tools/keyer-sim/events.h"

namespace pelorin::keyersim {

inline constexpr std::uint32_t SampleRate = 8000;
inline constexpr double SidetoneHz = 600.0;
inline constexpr Micros EdgeLength{5000};  // raised-cosine rise and fall inside each mark
inline constexpr double Amplitude = 0.5;   // of full scale

// A WAV file of 16-bit PCM, mono, 8 kHz, written as it grows; finish() fills in the sizes
// of the header (the stream must be seekable).
class WavWriter {
public:
    explicit WavWriter(std::ostream& out);
    void silence(std::uint64_t samples);
    void tone(std::uint64_t samples);  // a sidetone mark with its rising and falling edges
    void finish();
    std::uint64_t samples() const { return samples_; }

private:
    void sample(std::int16_t value);

    std::ostream& out_;
    std::uint64_t samples_ = 0;
    bool finished_ = false;
};

// Turns the keyer's key down, key up, active and idle events into audio. The audio starts at
// the first key down; a pause in which the keyer was idle (waiting for the operator) is kept
// only up to `longestPause`, so that a long session stays listenable. While the keyer is
// busy, every mark and gap keeps its exact length.
class AudioTrack {
public:
    AudioTrack(WavWriter& writer, Micros longestPause);
    void onEvent(const TimedEvent& timed);
    void finish(Micros now);

private:
    std::uint64_t sampleAt(Micros time) const;
    void silenceUntil(Micros time);

    WavWriter& writer_;
    Micros longestPause_;
    bool started_ = false;
    Micros removed_{0};  // idle time left out so far
    std::optional<Micros> idleSince_;
    std::optional<Micros> keyDownAt_;
};

}  // namespace pelorin::keyersim
