#include "tools/keyer-sim/simulator_posix.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ports/port_owner_posix.h"
#include "tools/keyer-sim/audio.h"
#include "tools/keyer-sim/line.h"
#include "tools/keyer-sim/open_watch.h"
#include "tools/keyer-sim/operator_input.h"
#include "tools/keyer-sim/port_mapping.h"
#include "tools/keyer-sim/pseudo_terminal.h"
#include "tools/keyer-sim/remote_line.h"
#include "tools/keyer-sim/simulated_keyer.h"
#include "tools/keyer-sim/standard_output.h"
#include "tools/keyer-sim/transcript.h"

namespace pelorin::keyersim {
namespace {

constexpr Micros LongestPauseInAudio{1'000'000};
// What a standard output that is not read may hold back before lines are lost.
constexpr std::size_t LongestTranscriptBacklog = 1 << 20;
// How long the last lines may take to get out once the simulator has been told to stop.
constexpr std::chrono::milliseconds LastLinesPatience{25};
// The most that one turn of the loop reads: the loop comes back to the signals in between.
constexpr std::size_t LargestRead = 1024;

std::string reason(int error) { return std::strerror(error); }

const char* signalName(int number) {
    switch (number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// The termination signals arrive on a descriptor that poll() watches, so that they end the
// loop between two steps and the clean-up always runs.
int terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "sigprocmask");
    }
    const int descriptor = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
    return descriptor;
}

// The path file appears complete or not at all; it is removed again on exit.
class PathFile {
public:
    PathFile(std::filesystem::path path, const std::string& slavePath) : path_(std::move(path)) {
        std::filesystem::path aside = path_;
        aside += ".part";
        {
            std::ofstream out(aside, std::ios::trunc);
            out << slavePath << '\n';
            if (!out.flush()) {
                throw MappingError("cannot write the path file " + path_.string() + ": " +
                                   reason(errno));
            }
        }
        std::error_code error;
        std::filesystem::rename(aside, path_, error);
        if (error) {
            std::filesystem::remove(aside);
            throw MappingError("cannot write the path file " + path_.string() + ": " +
                               error.message());
        }
    }
    ~PathFile() {
        std::error_code error;
        std::filesystem::remove(path_, error);
    }
    PathFile(const PathFile&) = delete;
    PathFile& operator=(const PathFile&) = delete;

private:
    std::filesystem::path path_;
};

struct Audio {
    explicit Audio(const std::string& path) : file(path, std::ios::binary | std::ios::trunc) {
        if (!file) throw MappingError("cannot write the audio file " + path + ": " + reason(errno));
    }
    std::ofstream file;
    WavWriter writer{file};
    AudioTrack track{writer, LongestPauseInAudio};
};

std::string readiness(const PseudoTerminal& terminal, const Options& options,
                      const std::optional<NativePortLink>& link,
                      const std::optional<WinePortMapping>& wine) {
    std::string text = "ready on " + terminal.slavePath();
    if (!options.com) return text;
    const std::string name = "COM" + std::to_string(*options.com);
    if (link) text += ", as " + name + " for the native build (" + link->path().string() + ")";
    if (wine) {
        text += std::string(link ? " and" : ",") + " as " + name + " under Wine (" +
                wine->prefix().string() + ")";
    }
    return text;
}

std::string replacement(const std::string& name, const OwnerRecord& left) {
    return "replaced " + name + ", which keyer-sim " + std::to_string(left.owner.pid) +
           " left behind when it ended (it named " + left.device + ")";
}

std::string lineChange(const LineSettings& settings) {
    std::string text = "line settings " + describeLine(settings);
    if (settings != KeyerLineSettings) {
        text += " (a keyer's are " + describeLine(KeyerLineSettings) + ")";
    }
    return text;
}

std::string bytesText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// A closed standard output must not end the simulator, nor a read of standard input stop a
// background job (the read fails, and is given up); the termination signals come on the
// descriptor returned.
int takeSignals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    return terminationSignals();
}

// The terminal with the keyer's line settings, as a program finds it before it sets its own.
LineSettings keyerLineOn(PseudoTerminal& terminal) {
    terminal.setLineSettings(KeyerLineSettings);
    return terminal.lineSettings();
}

// One run of the simulator: the terminal, what maps a port to it and what the options ask for
// beside it, the keyer on its line, and the one poll() loop over the signals, the terminal, the
// watch on its opens, standard output and standard input.
class Simulator {
public:
    // Everything that can fail comes before the path is announced: a script that has read the
    // first line may rely on the port being there.
    explicit Simulator(const Options& options);
    ~Simulator() { close(signals_); }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Runs until a signal, a failed terminal or the end that --exit-on-close asks for; then
    // the last lines, and the audio file finished.
    void run();

private:
    Micros elapsed() const {
        return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start_);
    }
    void say(Micros time, const std::string& text) { out_.line(transcriptLine(time, text)); }
    void announce(const std::string& watchProblem);
    void onKeyerEvent(const TimedEvent& timed);
    void deliver(Micros now);
    void followSettings(Micros now);
    void followOpens(Micros now);
    void followOperator(Micros now);
    // One turn of the loop: waits for what comes next and takes it; why the simulator ends,
    // where it does.
    std::optional<std::string> turn();
    void finish(const std::string& ending);

    const Options& options_;
    const int signals_;
    PseudoTerminal terminal_;
    // The line follows the settings the program gives the terminal, from the next byte on.
    LineSettings settings_;
    // The watch begins after the simulator's own open of the slave: every open it reports is
    // another program's.
    std::optional<OpenWatch> watch_;
    std::optional<NativePortLink> link_;
    std::optional<WinePortMapping> wine_;
    std::optional<Audio> audio_;
    std::optional<PathFile> pathFile_;
    PacedLine line_;
    // Beyond the serial line, the network to a keyer far away: without a delay, each byte
    // arrives as the serial line brings it.
    RemoteLine remote_;
    StandardOutput out_{LongestTranscriptBacklog};
    std::chrono::steady_clock::time_point start_;
    // Whether another program has the line open: from its first open until a close after
    // which no other process can be seen holding it (the watch may report two closes that come
    // back to back as one, so the count of opens and closes cannot tell).
    bool held_ = false;
    SimulatedKeyer keyer_;
    OperatorInput operatorInput_;
    bool readInput_ = true;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(LargestRead);
};

Simulator::Simulator(const Options& options)
    : options_(options),
      signals_(takeSignals()),
      settings_(keyerLineOn(terminal_)),
      line_(characterTime(settings_)),
      remote_(options.lineDelay),
      keyer_([this](const TimedEvent& timed) { onKeyerEvent(timed); }, options.keyer) {
    const ProcessTable processes = systemProcessTable();
    std::string watchProblem;
    try {
        watch_.emplace(terminal_.slavePath());
    } catch (const std::system_error& error) {
        if (options.keyer.rebootOnOpen) {
            throw MappingError(std::string("cannot watch the opens of the terminal, which "
                                           "--reset-on-open needs: ") +
                               error.what());
        }
        watchProblem = error.what();
    }
    if (options.com && options.native) {
        link_.emplace(homeFromPasswordDatabase(), *options.com, terminal_.slavePath(), processes);
    }
    if (options.com && options.wine) {
        wine_.emplace(runCommand, winePrefixFromEnvironment(), *options.com, terminal_.slavePath(),
                      processes);
    }
    if (options.wavFile) audio_.emplace(*options.wavFile);
    if (options.pathFile) pathFile_.emplace(*options.pathFile, terminal_.slavePath());
    announce(watchProblem);
}

void Simulator::announce(const std::string& watchProblem) {
    out_.line(terminal_.slavePath());
    start_ = std::chrono::steady_clock::now();
    say(Micros{0}, readiness(terminal_, options_, link_, wine_));
    if (link_ && link_->replaced()) {
        say(Micros{0}, replacement(link_->path().string(), *link_->replaced()));
    }
    if (wine_ && wine_->replaced()) {
        say(Micros{0}, replacement(wine_->valueName() + " under Wine", *wine_->replaced()));
    }
    if (!watch_) {
        say(Micros{0}, "cannot watch the opens of the terminal (" + watchProblem +
                           "): an exclusive use that a program leaves behind stays");
    }
    if (options_.lineDelay > Micros{0}) {
        say(Micros{0}, "line delay " + std::to_string(options_.lineDelay.count() / 1000) +
                           " ms each way: a keyer far away");
    }
}

void Simulator::onKeyerEvent(const TimedEvent& timed) {
    if (std::optional<std::string> line = transcriptLine(timed, options_.raw)) out_.line(*line);
    if (audio_) audio_->track.onEvent(timed);
    if (const auto* reply = std::get_if<event::Reply>(&timed.event)) {
        remote_.send(LineEnd::Program, reply->byte, timed.time);
    }
}

// What has arrived at either end by now: the keyer takes its bytes, and the keyer's go into
// the terminal, until nothing more has arrived (without a delay, the answer to a byte arrives
// as the byte does).
void Simulator::deliver(Micros now) {
    for (std::vector<LineArrival> arrived = remote_.arrivedBy(now); !arrived.empty();
         arrived = remote_.arrivedBy(now)) {
        if (const std::optional<std::string> back = stallOverText(arrived)) {
            keyer_.advance(arrived.front().time);  // the transcript stays in time order
            say(arrived.front().time, *back);
        }
        for (const LineArrival& arrival : arrived) {
            if (arrival.end == LineEnd::Keyer) {
                keyer_.receive(std::span(&arrival.byte, 1), arrival.time);
                continue;
            }
            // What the keyer sends while no program has the line open is lost, as on a
            // serial line; nobody has to read it either: when the terminal's input is full it
            // is dropped.
            if ((!watch_ || held_) && write(terminal_.master(), &arrival.byte, 1) != 1) {
                say(arrival.time, "the answer could not be sent: " + reason(errno));
            }
        }
    }
}

void Simulator::followSettings(Micros now) {
    const LineSettings current = terminal_.lineSettings();
    if (current == settings_) return;
    settings_ = current;
    line_.setCharacterTime(characterTime(settings_));
    keyer_.advance(now);  // the transcript stays in time order
    say(now, lineChange(settings_));
}

// The opens and closes of the line by other programs, as far as they have been seen.
void Simulator::followOpens(Micros now) {
    if (!watch_) return;
    const std::vector<OpenNotice> notices = watch_->take();
    if (notices.empty()) return;
    keyer_.advance(now);  // the transcript stays in time order
    for (const OpenNotice notice : notices) {
        if (notice == OpenNotice::Opened) {
            held_ = true;
            keyer_.lineOpened(now);
            continue;
        }
        if (notice == OpenNotice::Lost)
            say(now, "some opens and closes of the terminal went unseen");
        if (!held_ || terminal_.heldByAnotherProcess()) continue;
        held_ = false;
        if (const std::size_t unread = terminal_.dropUnread(); unread > 0) {
            say(now, "line closed: " + bytesText(unread) + " that nobody read dropped");
        }
        if (terminal_.clearExclusiveUse()) {
            say(now, "cleared the exclusive use (TIOCEXCL) that a program left on the terminal");
        }
    }
}

void Simulator::followOperator(Micros now) {
    char text[LargestRead];
    const ssize_t got = read(STDIN_FILENO, text, sizeof text);
    if (got <= 0) {
        // At its end, or not ours to read (a background job's terminal): given up.
        readInput_ = got < 0 && (errno == EINTR || errno == EAGAIN);
        return;
    }
    for (const OperatorAction& action :
         operatorInput_.add(std::string_view(text, static_cast<std::size_t>(got)))) {
        if (const auto* touch = std::get_if<PaddleTouch>(&action)) {
            keyer_.touchPaddle(now, touch->held);
        } else if (const auto* stall = std::get_if<LineStall>(&action)) {
            keyer_.advance(now);
            say(now, stallText(stall->length));
            remote_.stall(now, stall->length);
        } else {
            keyer_.advance(now);
            say(now, "standard input: not understood: \"" + std::get<NotUnderstood>(action).line +
                         "\" (paddle, paddle MS or stall MS)");
        }
    }
}

std::optional<std::string> Simulator::turn() {
    if (options_.exitOnClose && keyer_.hostCloseSeen() && keyer_.idle()) {
        return "ending after the host close (--exit-on-close)";
    }
    // At the line's pace, the bytes stay in the terminal while one is on its way.
    const bool paced = !options_.instant;
    const bool readTerminal = !paced || !line_.carrying();
    std::optional<Micros> deadline = keyer_.nextDeadline();
    const auto earliest = [&deadline](Micros time) {
        if (!deadline || time < *deadline) deadline = time;
    };
    if (paced && line_.carrying()) earliest(line_.nextArrival());
    if (const std::optional<Micros> arrival = remote_.nextArrival()) earliest(*arrival);
    int timeout = -1;
    if (deadline) {
        const long long left = (*deadline - elapsed()).count();
        timeout = left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
    }
    pollfd watched[] = {{signals_, POLLIN, 0},
                        {readTerminal ? terminal_.master() : -1, POLLIN, 0},
                        {out_.waiting() ? out_.descriptor() : -1, POLLOUT, 0},
                        {watch_ ? watch_->descriptor() : -1, POLLIN, 0},
                        {readInput_ ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(watched, std::size(watched), timeout) < 0) {
        if (errno == EINTR) return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    const Micros now = elapsed();
    if (watched[0].revents & POLLIN) {
        signalfd_siginfo info{};
        const bool got = read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
        return std::string("stopped by ") +
               (got ? signalName(static_cast<int>(info.ssi_signo)) : "a signal");
    }
    if (watched[2].revents != 0) out_.writeSome();
    const bool readable = (watched[1].revents & POLLIN) != 0;
    if (!readable && (watched[1].revents & (POLLHUP | POLLERR))) {
        // Cannot happen while the simulator holds the slave open; never spin on it.
        return "stopped: the pseudo-terminal failed";
    }
    if (paced && readable) {
        followSettings(now);
        line_.bytesWaiting(now);
    }
    // At the line's pace a byte has been on its way for a character time, so it was written
    // before an open seen now: the bytes that have arrived go first.
    if (const std::size_t arrived = paced ? line_.arrivedBy(now) : 0; arrived > 0) {
        const ssize_t got =
            read(terminal_.master(), buffer_.data(), std::min(arrived, buffer_.size()));
        const std::size_t taken = got > 0 ? static_cast<std::size_t>(got) : 0;
        for (std::size_t i = 0; i < taken; ++i) {
            remote_.send(LineEnd::Keyer, buffer_[i], line_.arrivalOf(i));
        }
        deliver(now);
        const bool more = terminal_.waiting() > 0;
        if (more) followSettings(now);
        line_.took(taken, more, now);
    }
    followOpens(now);
    if (watched[4].revents != 0) followOperator(now);
    if (!paced && readable) {
        const ssize_t got = read(terminal_.master(), buffer_.data(), buffer_.size());
        // A program opens the line before it writes: an open seen by now goes first.
        followOpens(now);
        for (ssize_t i = 0; i < got; ++i) {
            remote_.send(LineEnd::Keyer, buffer_[static_cast<std::size_t>(i)], now);
        }
    }
    deliver(now);
    keyer_.advance(now);
    deliver(now);
    return std::nullopt;
}

void Simulator::run() {
    std::optional<std::string> ending;
    while (!ending) ending = turn();
    finish(*ending);
}

void Simulator::finish(const std::string& ending) {
    const Micros end = elapsed();
    say(end, ending);
    keyer_.finish(end);
    if (audio_) {
        audio_->track.finish(end);
        audio_->file.close();
        if (!audio_->file) {
            std::cerr << "keyer-sim: writing the audio file " << *options_.wavFile
                      << " failed: " << reason(errno) << "\n";
        }
    }
    out_.drain(LastLinesPatience);
}

}  // namespace

void runSimulator(const Options& options) { Simulator(options).run(); }

}  // namespace pelorin::keyersim
