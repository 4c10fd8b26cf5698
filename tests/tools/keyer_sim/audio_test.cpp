/*
 * Checks the WAV sidetone in two stages: WavWriter alone, by its header and waveform, then
 * AudioTrack fed with the events of a simulated keyer. AudioRun joins the two: it feeds bytes to a
 * KeyerRun, passes the recorded events on to the track and finishes it, leaving the whole WAV in a
 * string stream. The tests then count samples, since at 8 samples per millisecond a length in
 * samples is a length in time. Sound starts at the first key-down, so times in the audio are
 * measured from there and not from the start of the run.
 */
#include "tools/keyer-sim/audio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/tools/keyer_sim/keyer_run.h"

namespace pelorin::keyersim {
namespace {

using namespace pelorin::keyersim::testing;

// Builds the value from its highest byte down: 40 1F gives 1F, then 1F40, which is 8000. The cast
// to unsigned char keeps a byte from 80 up from spreading its sign over the higher bits.
std::uint32_t readLittleEndian(const std::string& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The samples of a WAV written by WavWriter (its header is always 44 bytes).
std::vector<std::int16_t> samplesOf(const std::string& wav) {
    std::vector<std::int16_t> samples;
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
        samples.push_back(static_cast<std::int16_t>(readLittleEndian(wav, at, 2)));
    }
    return samples;
}

// Eight samples to a millisecond, any fraction dropped: 60 ms is 60000 * 8 / 1000 = 480.
std::size_t sampleAt(Micros time) { return static_cast<std::size_t>(time.count() * 8 / 1000); }

// Runs a keyer into a WAV in memory.
struct AudioRun {
    // The order matters: the writer is built on the stream and the track on the writer.
    std::stringstream out;
    WavWriter writer{out};
    AudioTrack track{writer, ms(1000)};
    KeyerRun run;

    explicit AudioRun(const std::vector<Feed>& feeds, Micros end) {
        for (const Feed& feed : feeds) {
            run.feed(feed.at, feed.bytes);
            play();
        }
        run.until(end);
        play();
        // Comes after the last events, so that a mark still keyed at the end is closed at that
        // time.
        track.finish(end);
    }
    // Hands over just the events recorded since the last call; `played` remembers how far it got,
    // so no event reaches the track twice.
    void play() {
        for (; played < run.events.size(); ++played) track.onEvent(run.events[played]);
    }
    std::string wav() const { return out.str(); }
    std::size_t played = 0;
};

TEST(Wav, HeaderDescribesSixteenBitMonoPcmAtEightKilohertz) {
    std::stringstream out;
    WavWriter writer(out);
    writer.tone(800);
    writer.silence(200);
    writer.finish();
    const std::string wav = out.str();
    // 800 samples of tone and 200 of silence at two bytes each: 2000 bytes after the header.
    ASSERT_EQ(wav.size(), 44u + 2000u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(readLittleEndian(wav, 4, 4), 36u + 2000u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(readLittleEndian(wav, 16, 4), 16u);
    EXPECT_EQ(readLittleEndian(wav, 20, 2), 1u);      // PCM
    EXPECT_EQ(readLittleEndian(wav, 22, 2), 1u);      // mono
    EXPECT_EQ(readLittleEndian(wav, 24, 4), 8000u);   // samples per second
    EXPECT_EQ(readLittleEndian(wav, 28, 4), 16000u);  // bytes per second
    EXPECT_EQ(readLittleEndian(wav, 32, 2), 2u);
    EXPECT_EQ(readLittleEndian(wav, 34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(readLittleEndian(wav, 40, 4), 2000u);
}

TEST(Wav, ToneIsASixHundredHertzSidetoneWithFiveMillisecondRaisedCosineEdges) {
    std::stringstream out;
    WavWriter writer(out);
    writer.tone(8000);  // one second
    writer.finish();
    const std::vector<std::int16_t> samples = samplesOf(out.str());
    ASSERT_EQ(samples.size(), 8000u);
    EXPECT_EQ(samples.front(), 0);
    EXPECT_EQ(samples.back(), 0);
    int rising = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        rising += samples[i - 1] < 0 && samples[i] >= 0;
    }
    EXPECT_NEAR(rising, 600, 1);
    // Full amplitude (half of full scale) from 5 ms (40 samples) on, less before.
    auto peak = [&](std::size_t from, std::size_t to) {
        int highest = 0;
        for (std::size_t i = from; i < to; ++i) {
            highest = std::max(highest, std::abs(int{samples[i]}));
        }
        return highest;
    };
    // Sample 13 is 13/40 into the rise, where a raised cosine has reached about 0.24, or some 3900
    // of 16384.
    EXPECT_LT(peak(0, 14), 4000);
    EXPECT_NEAR(peak(40, 200), 16384, 50);
    EXPECT_NEAR(peak(4000, 4200), 16384, 50);
    EXPECT_LT(peak(7986, 8000), 4000);
}

TEST(Audio, ParisAtTwentyWordsPerMinuteIsThreeSecondsOfAudio) {
    const AudioRun audio({{ms(0), startup(20)}, {ms(700), text("PARIS ")}}, ms(9000));
    const std::string wav = audio.wav();
    // PARIS and its word gap are 50 dots, and a dot at 20 words per minute lasts 60 ms: 3 s, with
    // neither the wait before the text nor the rest of the run added.
    EXPECT_EQ(readLittleEndian(wav, 40, 4), 3u * 8000u * 2u);
    EXPECT_EQ(samplesOf(wav).size(), 24000u);
}

TEST(Audio, SignsAreSoundedAndEveryGapBetweenThemIsSilent) {
    const AudioRun audio({{ms(0), startup(20)}, {ms(500), text("PARIS ")}}, ms(9000));
    const std::vector<std::int16_t> samples = samplesOf(audio.wav());
    const std::vector<Micros> downs = audio.run.keyDowns();
    const std::vector<Micros> ups = audio.run.keyUps();
    ASSERT_EQ(downs.size(), ups.size());
    const Micros start = downs.front();
    std::size_t silentUntil = 0;
    for (std::size_t i = 0; i < downs.size(); ++i) {
        const std::size_t from = sampleAt(downs[i] - start);
        const std::size_t to = sampleAt(ups[i] - start);
        for (std::size_t s = silentUntil; s < from; ++s) ASSERT_EQ(samples[s], 0) << "sample " << s;
        int highest = 0;
        for (std::size_t s = from; s < to; ++s) {
            highest = std::max(highest, std::abs(int{samples[s]}));
        }
        EXPECT_GT(highest, 16000) << "mark " << i;
        silentUntil = to;
    }
    // The word gap after S: 7 dots of silence up to the end.
    EXPECT_EQ(samples.size() - silentUntil, sampleAt(ms(420)));
    for (std::size_t s = silentUntil; s < samples.size(); ++s) ASSERT_EQ(samples[s], 0);
}

TEST(Audio, APauseOfTheOperatorIsShortenedToOneSecond) {
    // E (60 ms) and its gap (180 ms), nine seconds of nothing, E again.
    const AudioRun audio({{ms(0), startup(20)}, {ms(1000), text("E")}, {ms(10000), text("E")}},
                         ms(20000));
    const std::vector<std::int16_t> samples = samplesOf(audio.wav());
    // The second E comes 8760 ms after the first one's gap ends; 1000 of them remain, so it begins
    // at 1240 ms.
    ASSERT_EQ(samples.size(), sampleAt(ms(240 + 1000 + 240)));
    for (std::size_t s = sampleAt(ms(60)); s < sampleAt(ms(1240)); ++s) ASSERT_EQ(samples[s], 0);
    int highest = 0;
    for (std::size_t s = sampleAt(ms(1240)); s < sampleAt(ms(1300)); ++s) {
        highest = std::max(highest, std::abs(int{samples[s]}));
    }
    EXPECT_GT(highest, 16000);
}

TEST(Audio, APauseShorterThanASecondIsKept) {
    const AudioRun audio({{ms(0), startup(20)}, {ms(1000), text("E")}, {ms(1700), text("E")}},
                         ms(20000));
    // The starts stay 700 ms apart, and the second E adds its 60 ms mark and 180 ms gap: 940 ms,
    // or 7520 samples.
    EXPECT_EQ(samplesOf(audio.wav()).size(), sampleAt(ms(700 + 240)));
}

TEST(Audio, EndingWhileASignIsKeyedClosesItThere) {
    // A dash at this speed lasts 180 ms, so the run ends 100 ms into the T.
    const AudioRun audio({{ms(0), startup(20)}, {ms(1000), text("T")}}, ms(1100));
    const std::vector<std::int16_t> samples = samplesOf(audio.wav());
    EXPECT_EQ(samples.size(), sampleAt(ms(100)));
    EXPECT_EQ(samples.back(), 0);  // faded out, no click
}

TEST(Audio, NothingKeyedGivesAnEmptyButValidFile) {
    const AudioRun audio({{ms(0), startup(20)}}, ms(5000));
    const std::string wav = audio.wav();
    EXPECT_EQ(wav.size(), 44u);
    EXPECT_EQ(readLittleEndian(wav, 40, 4), 0u);
}

}  // namespace
}  // namespace pelorin::keyersim
