// libFuzzer target for keyer-sim's core: the input is a sender's bytes and when it writes
// them, and when the operator touches the paddle and another program opens the line. The
// bytes go over the paced line into the simulated keyer (host-mode parser, keyer state, send
// buffer, status bytes, reboots) on a virtual clock, and the transcript goes through the
// bounded queue of its standard output. Any broken rule aborts, and so does every sanitizer
// report.
//
// Build and run: cmake --preset fuzz && cmake --build --preset fuzz && ctest --preset fuzz -R
// keyer_sim (a bounded run); for a longer one:
//   build/fuzz/tests/fuzz/keyer_sim_fuzz -dict=tests/fuzz/keyer_sim.dict \
//       build/fuzz/tests/fuzz/corpus/keyer_sim_fuzz tests/fuzz/corpus/keyer_sim_fuzz
//
// The input: a byte for the send buffer's size (1 to 32), a byte for the line (its speed,
// its stop bits) and the keyer (whether it keys lower case, is silent, reboots on open), then
// chunks of [pause in units of 7 ms][kind and length][that many bytes]: the top two bits of
// the second byte say 0 or 1 bytes (as many as its low six bits), 2 a touch of the paddle
// (held for the low six bits times 10 ms), 3 an open of the line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tools/keyer-sim/events.h"
#include "tools/keyer-sim/line.h"
#include "tools/keyer-sim/output_queue.h"
#include "tools/keyer-sim/simulated_keyer.h"
#include "tools/keyer-sim/transcript.h"

namespace {

using namespace pelorin::keyersim;

void require(bool rule, const char* what) {
    if (rule) return;
    std::fprintf(stderr, "keyer_sim_fuzz: broken rule: %s\n", what);
    std::abort();
}

struct Written {
    Micros at;
    std::uint8_t byte;
};

// What happens at the keyer itself: a touch of the paddle (held so long), or an open.
struct Action {
    Micros at;
    std::optional<Micros> paddleHeld;  // nothing for an open of the line
};

struct Schedule {
    KeyerBehaviour keyer = KeyerBehaviour::withBuffer(1);
    LineSettings line;
    std::vector<Written> bytes;   // in time order
    std::vector<Action> actions;  // in time order
};

Schedule scheduleOf(const std::uint8_t* data, std::size_t size) {
    Schedule schedule;
    if (size < 2) return schedule;
    schedule.keyer = KeyerBehaviour::withBuffer(1 + data[0] % 32);
    static constexpr int Bauds[] = {1200, 300, 9600, 115200};
    schedule.line = {Bauds[data[1] % 4], 8, 'N', data[1] & 0x10 ? 1 : 2};
    schedule.keyer.keysLowerCase = (data[1] & 0x20) != 0;
    schedule.keyer.silent = (data[1] & 0x40) != 0;
    if (data[1] & 0x80) schedule.keyer.rebootOnOpen = Micros{(data[1] & 0x0C) * 50'000LL};
    Micros at{0};
    for (std::size_t i = 2; i + 1 < size;) {
        at += Micros{data[i] * 7'000LL};
        const std::uint8_t kind = data[i + 1] >> 6;
        const std::size_t length = data[i + 1] & 0x3F;
        i += 2;
        if (kind == 2) {
            schedule.actions.push_back({at, Micros{static_cast<long long>(length) * 10'000}});
        } else if (kind == 3) {
            schedule.actions.push_back({at, std::nullopt});
        } else {
            for (std::size_t k = 0; k < length && i < size; ++k, ++i) {
                schedule.bytes.push_back({at, data[i]});
            }
        }
    }
    return schedule;
}

// A keyer whose events are recorded and checked as they come.
struct Run {
    explicit Run(const KeyerBehaviour& behaviour)
        : silent(behaviour.silent),
          keyer([this](const TimedEvent& timed) { record(timed); }, behaviour) {}

    void record(const TimedEvent& timed) {
        require(events.empty() || events.back().time <= timed.time, "events come in time order");
        require(timed.time <= now, "no event lies ahead of the time the keyer was told");
        std::visit(
            [&](const auto& event) {
                using Kind = std::decay_t<decltype(event)>;
                if constexpr (std::is_same_v<Kind, event::KeyDown>) {
                    require(!keyDown, "key down only after key up");
                    require(active, "the key goes down only while the keyer is active");
                    keyDown = timed.time;
                } else if constexpr (std::is_same_v<Kind, event::KeyUp>) {
                    require(keyDown.has_value(), "key up only after key down");
                    const Micros mark = timed.time - *keyDown;
                    // The paddle and a reboot cut a mark short.
                    require((mark >= dotUnits(1, MaximumSpeedWpm) || timed.time == cutAt) &&
                                mark <= dotUnits(3, MinimumSpeedWpm),
                            "a mark is a dot or a dash at a speed from 5 to 99 wpm");
                    keyDown.reset();
                } else if constexpr (std::is_same_v<Kind, event::Active>) {
                    require(!active, "active only after idle");
                    active = true;
                } else if constexpr (std::is_same_v<Kind, event::Idle>) {
                    require(active && !keyDown, "idle only after active, with the key up");
                    active = false;
                } else if constexpr (std::is_same_v<Kind, event::SignStarted> ||
                                     std::is_same_v<Kind, event::WordSpace>) {
                    require(active, "keying only while active");
                    ++keyed;
                } else if constexpr (std::is_same_v<Kind, event::Reply>) {
                    require(!silent, "a silent keyer sends nothing");
                    if (event.kind == event::Reply::Kind::Status) {
                        require((event.byte & 0xE0) == 0xC0, "a status byte is 110xxxxx");
                        require(event.byte != lastStatus, "a status byte says what changed");
                        require(((event.byte & status_bit::Busy) != 0) == active,
                                "busy while keying, and only then");
                        lastStatus = event.byte;
                    } else if (event.kind == event::Reply::Kind::Version) {
                        require(event.byte < 0x80, "the version is below 80");
                        lastStatus = status_bit::Form;
                    }
                }
            },
            timed.event);
        events.push_back(timed);
        if (const std::optional<std::string> line = transcriptLine(timed, true)) {
            require(line->size() >= 11 && line->substr(0, 9) == formatTime(timed.time) &&
                        line->substr(9, 2) == "  ",
                    "a transcript line begins with its time and two spaces");
            require(line->find('\n') == std::string::npos, "a transcript line is one line");
            transcript.push_back(*line);
        }
    }

    void receive(std::uint8_t byte, Micros at) {
        now = at;
        keyer.receive(std::span(&byte, 1), at);
        require(keyer.buffered() <= keyer.capacity(), "the buffer holds at most its capacity");
    }
    void advance(Micros at) {
        now = at;
        keyer.advance(at);
    }
    void act(const Action& action) {
        now = action.at;
        cutAt = action.at;
        if (action.paddleHeld) {
            keyer.touchPaddle(action.at, *action.paddleHeld);
            require(keyer.buffered() == 0, "the paddle clears the buffer");
        } else {
            keyer.lineOpened(action.at);
        }
    }

    bool silent;
    std::optional<Micros> cutAt;
    std::uint8_t lastStatus = status_bit::Form;
    Micros now{0};
    std::vector<TimedEvent> events;
    std::vector<std::string> transcript;
    std::optional<Micros> keyDown;
    bool active = false;
    std::size_t keyed = 0;
    SimulatedKeyer keyer;
};

// The simulator's loop: wakes when a byte is written while the line is idle, when the byte on
// its way arrives, for what happens at the keyer and, with `everyDeadline`, whenever the keyer
// asks to be woken.
Run play(const Schedule& schedule, bool everyDeadline) {
    Run run(schedule.keyer);
    PacedLine line(characterTime(schedule.line));
    std::deque<Written> terminal(schedule.bytes.begin(), schedule.bytes.end());
    std::deque<Action> actions(schedule.actions.begin(), schedule.actions.end());
    Micros lastArrival{-1};
    const auto waitingAt = [&terminal](Micros now) {
        std::size_t count = 0;
        while (count < terminal.size() && terminal[count].at <= now) ++count;
        return count;
    };
    const auto deadlinesBefore = [&](Micros wake) {
        if (!everyDeadline) return;
        while (const std::optional<Micros> deadline = run.keyer.nextDeadline()) {
            if (*deadline >= wake) break;
            run.advance(*deadline);
        }
    };
    while (!terminal.empty() || !actions.empty()) {
        const std::optional<Micros> lineWake =
            terminal.empty()
                ? std::nullopt
                : std::optional(line.carrying() ? line.nextArrival() : terminal.front().at);
        if (!actions.empty() && (!lineWake || actions.front().at < *lineWake)) {
            deadlinesBefore(actions.front().at);
            run.act(actions.front());
            actions.pop_front();
            continue;
        }
        const Micros wake = *lineWake;
        deadlinesBefore(wake);
        if (!line.carrying()) line.bytesWaiting(wake);
        const std::size_t arrived = line.arrivedBy(wake);
        const std::size_t taken = std::min(arrived, waitingAt(wake));
        for (std::size_t i = 0; i < taken; ++i) {
            const Micros at = line.arrivalOf(i);
            require(at >= terminal.front().at + line.characterTime(),
                    "a byte arrives a character time after it was written, or later");
            require(at - lastArrival >= line.characterTime(),
                    "the line carries one byte a character time");
            lastArrival = at;
            run.receive(terminal.front().byte, at);
            terminal.pop_front();
        }
        if (arrived > 0) line.took(taken, waitingAt(wake) > 0, wake);
        run.advance(wake);
    }
    const Micros end = run.now + Micros{120'000'000};
    deadlinesBefore(end);
    run.now = end;
    run.keyer.finish(end);
    require(run.keyed == run.keyer.keyedText().size(), "every character keyed is in the text");
    require(run.transcript.back().substr(11, 12) == "end: keyed \"", "the run ends with its sum");
    return run;
}

// The transcript through a small output queue that is written in pieces: every line comes
// out whole and in order, or is counted as lost.
void checkOutput(const std::vector<std::string>& transcript, std::size_t seed) {
    OutputQueue queue(200 + seed % 400);
    std::string out;
    std::size_t step = seed;
    for (const std::string& line : transcript) {
        queue.add(line);
        step = step * 1103515245 + 12345;
        const std::size_t take = std::min(queue.pending().size(), (step >> 8) % 300);
        out += queue.pending().substr(0, take);
        queue.written(take);
    }
    out += queue.pending();
    std::size_t matched = 0, delivered = 0, noted = 0;
    for (std::size_t at = 0, next = 0; at < out.size(); at = next + 1) {
        next = out.find('\n', at);
        require(next != std::string::npos, "the output ends with a whole line");
        const std::string line = out.substr(at, next - at);
        if (line.starts_with("   (lost)  ")) {
            noted += std::stoul(line.substr(11));
            continue;
        }
        while (matched < transcript.size() && transcript[matched] != line) ++matched;
        require(matched < transcript.size(), "the lines that come out are the transcript's");
        ++matched;
        ++delivered;
    }
    require(delivered + queue.lost() == transcript.size(), "every line comes out or is lost");
    require(noted <= queue.lost(), "the notes count lines that were lost");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Schedule schedule = scheduleOf(data, size);
    const Run once = play(schedule, false);
    const Run often = play(schedule, true);
    require(once.transcript == often.transcript, "the transcript does not depend on wake-ups");
    require(once.events.size() == often.events.size(), "nor do the events");
    for (std::size_t i = 0; i < once.events.size(); ++i) {
        require(once.events[i].time == often.events[i].time &&
                    once.events[i].event.index() == often.events[i].event.index(),
                "the same events at the same times");
    }
    checkOutput(once.transcript, size);
    return 0;
}
