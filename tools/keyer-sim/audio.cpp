/*
 * Turns timed keyer events into a WAV stream. AudioTrack converts event times to sample positions,
 * less the idle time it has cut, and asks WavWriter for the silence or tone that reaches them. The
 * writer's sample count is the track's current position, so gaps are filled from there. A mark is
 * written when the key comes up, once its length is known. finish() comes last, because it goes
 * back to put the final sizes in the header.
 */
#include "tools/keyer-sim/audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>

namespace pelorin::keyersim {
namespace {

// 8000 * 5000 / 1,000,000 = 40 samples.
constexpr std::uint64_t EdgeSamples = SampleRate * EdgeLength.count() / 1'000'000;

// Shifts instead of copying memory, so the host's byte order doesn't matter: 8000 (1F40) in 4
// bytes gives 40 1F 00 00.
void littleEndian(std::ostream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void header(std::ostream& out, std::uint32_t dataBytes) {
    out.write("RIFF", 4);
    // RIFF counts what follows its first 8 bytes: the 44-byte header less 8, plus the data.
    littleEndian(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    littleEndian(out, 16, 4);  // size of the format chunk
    littleEndian(out, 1, 2);   // PCM
    littleEndian(out, 1, 2);   // mono
    littleEndian(out, SampleRate, 4);
    littleEndian(out, SampleRate * 2, 4);  // bytes per second
    littleEndian(out, 2, 2);               // bytes per sample frame
    littleEndian(out, 16, 2);              // bits per sample
    out.write("data", 4);
    littleEndian(out, dataBytes, 4);
}

}  // namespace

// The header with zero sizes reserves its 44 bytes, which finish() later overwrites in place.
WavWriter::WavWriter(std::ostream& out) : out_(out) { header(out_, 0); }

void WavWriter::sample(std::int16_t value) {
    littleEndian(out_, static_cast<std::uint16_t>(value), 2);
    ++samples_;
}

void WavWriter::silence(std::uint64_t samples) {
    for (std::uint64_t i = 0; i < samples; ++i) sample(0);
}

void WavWriter::tone(std::uint64_t samples) {
    // A mark too short for two full edges gets two shorter ones.
    const std::uint64_t edge = std::min(EdgeSamples, samples / 2);
    for (std::uint64_t i = 0; i < samples; ++i) {
        // The distance to the nearer end lets one formula shape both edges. With no samples the
        // loop never runs, so samples - 1 can't wrap.
        const std::uint64_t fromEdge = std::min(i, samples - 1 - i);
        double envelope = 1.0;
        // A one-sample mark has edge 0 and skips this, which avoids dividing by zero. In a full
        // edge of 40, sample 20 has envelope 0.5.
        if (fromEdge < edge) {
            envelope = 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(fromEdge) /
                                             static_cast<double>(edge)));
        }
        const double phase =
            2.0 * std::numbers::pi * SidetoneHz * static_cast<double>(i) / SampleRate;
        sample(static_cast<std::int16_t>(
            std::lround(Amplitude * 32767.0 * envelope * std::sin(phase))));
    }
}

void WavWriter::finish() {
    // A second call changes nothing.
    if (finished_) return;
    finished_ = true;
    const std::streampos end = out_.tellp();
    out_.seekp(0);
    header(out_, static_cast<std::uint32_t>(samples_ * 2));
    out_.seekp(end);
    out_.flush();
}

AudioTrack::AudioTrack(WavWriter& writer, Micros longestPause)
    : writer_(writer), longestPause_(longestPause) {}

// Adding 500,000 rounds to the nearest sample: 9167 us is 73.336 samples, so 73. Positions are
// rounded, not lengths, so rounding errors don't add up over a session.
std::uint64_t AudioTrack::sampleAt(Micros time) const {
    const long long audioTime = (time - removed_).count();
    return static_cast<std::uint64_t>((audioTime * SampleRate + 500'000) / 1'000'000);
}

void AudioTrack::silenceUntil(Micros time) {
    const std::uint64_t until = sampleAt(time);
    if (until > writer_.samples()) writer_.silence(until - writer_.samples());
}

void AudioTrack::onEvent(const TimedEvent& timed) {
    const Micros time = timed.time;
    std::visit(
        [&](const auto& event) {
            using Kind = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<Kind, event::Active>) {
                if (!started_) {
                    started_ = true;
                    removed_ = time;
                } else if (idleSince_ && time - *idleSince_ > longestPause_) {
                    // After 10 s idle with a longest pause of 2 s, 8 s more are removed. This must
                    // precede the next key down, whose silenceUntil() writes the shortened pause.
                    removed_ += time - *idleSince_ - longestPause_;
                }
                idleSince_.reset();
            } else if constexpr (std::is_same_v<Kind, event::KeyDown>) {
                silenceUntil(time);
                keyDownAt_ = time;
            } else if constexpr (std::is_same_v<Kind, event::KeyUp>) {
                if (keyDownAt_) {
                    const std::uint64_t from = sampleAt(*keyDownAt_);
                    // The difference of two rounded positions makes the mark end exactly at
                    // sampleAt(time).
                    writer_.tone(sampleAt(time) - from);
                    keyDownAt_.reset();
                }
            } else if constexpr (std::is_same_v<Kind, event::Idle>) {
                silenceUntil(time);
                idleSince_ = time;
            }
        },
        timed.event);
}

void AudioTrack::finish(Micros now) {
    // The run ends: a mark still down is closed, a gap being keyed is kept up to now; the
    // idle time after the last sign is not.
    if (started_) {
        if (keyDownAt_) {
            writer_.tone(sampleAt(now) - sampleAt(*keyDownAt_));
            keyDownAt_.reset();
        } else if (!idleSince_) {
            silenceUntil(now);
        }
    }
    // Done even if the keyer never became active, leaving a header with no data.
    writer_.finish();
}

}  // namespace pelorin::keyersim
