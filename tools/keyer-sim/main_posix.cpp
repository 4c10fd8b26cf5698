// keyer-sim: a simulated Morse keyer on a pseudo-terminal. The keyer itself, its line, its
// transcript and its audio are portable and run on the time this file gives them; this file
// owns the terminal, the watch on its opens, the port mappings, the signals, standard input
// and the one poll() loop.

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
#include "tools/keyer-sim/options.h"
#include "tools/keyer-sim/port_mapping.h"
#include "tools/keyer-sim/pseudo_terminal.h"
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

int run(const Options& options) {
    signal(SIGPIPE, SIG_IGN);  // a closed standard output must not end the simulator
    // Standard input of a background job: a read fails (and is given up) instead of stopping it.
    signal(SIGTTIN, SIG_IGN);
    const int signals = terminationSignals();
    PseudoTerminal terminal;
    terminal.setLineSettings(KeyerLineSettings);
    const ProcessTable processes = systemProcessTable();

    // Everything that can fail comes before the path is announced: a script that has read
    // the first line may rely on the port being there.

    // The watch begins after the simulator's own open of the slave: every open it reports is
    // another program's.
    std::optional<OpenWatch> watch;
    std::string watchProblem;
    try {
        watch.emplace(terminal.slavePath());
    } catch (const std::system_error& error) {
        if (options.keyer.rebootOnOpen) {
            throw MappingError(std::string("cannot watch the opens of the terminal, which "
                                           "--reset-on-open needs: ") +
                               error.what());
        }
        watchProblem = error.what();
    }
    std::optional<NativePortLink> link;
    std::optional<WinePortMapping> wine;
    if (options.com && options.native) {
        link.emplace(homeFromPasswordDatabase(), *options.com, terminal.slavePath(), processes);
    }
    if (options.com && options.wine) {
        wine.emplace(runCommand, winePrefixFromEnvironment(), *options.com, terminal.slavePath(),
                     processes);
    }
    std::optional<Audio> audio;
    if (options.wavFile) audio.emplace(*options.wavFile);
    std::optional<PathFile> pathFile;
    if (options.pathFile) pathFile.emplace(*options.pathFile, terminal.slavePath());

    // The line follows the settings the program gives the terminal, from the next byte on.
    LineSettings settings = terminal.lineSettings();
    PacedLine line(characterTime(settings));

    StandardOutput out(LongestTranscriptBacklog);
    const auto say = [&out](Micros time, const std::string& text) {
        out.line(transcriptLine(time, text));
    };
    out.line(terminal.slavePath());
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start);
    };
    say(Micros{0}, readiness(terminal, options, link, wine));
    if (link && link->replaced()) {
        say(Micros{0}, replacement(link->path().string(), *link->replaced()));
    }
    if (wine && wine->replaced()) {
        say(Micros{0}, replacement(wine->valueName() + " under Wine", *wine->replaced()));
    }
    if (!watch) {
        say(Micros{0}, "cannot watch the opens of the terminal (" + watchProblem +
                           "): an exclusive use that a program leaves behind stays");
    }

    // Whether another program has the line open: from its first open until a close after which
    // no other process can be seen holding it (the watch may report two closes that come back
    // to back as one, so the count of opens and closes cannot tell).
    bool held = false;
    SimulatedKeyer keyer(
        [&](const TimedEvent& timed) {
            if (std::optional<std::string> line = transcriptLine(timed, options.raw)) {
                out.line(*line);
            }
            if (audio) audio->track.onEvent(timed);
            const auto* reply = std::get_if<event::Reply>(&timed.event);
            // What the keyer sends while no program has the line open is lost, as on a serial
            // line; nobody has to read it either: when the terminal's input is full it is dropped.
            if (reply && (!watch || held) && write(terminal.master(), &reply->byte, 1) != 1) {
                say(timed.time, "the answer could not be sent: " + reason(errno));
            }
        },
        options.keyer);

    const auto followSettings = [&](Micros now) {
        const LineSettings current = terminal.lineSettings();
        if (current == settings) return;
        settings = current;
        line.setCharacterTime(characterTime(settings));
        keyer.advance(now);  // the transcript stays in time order
        say(now, lineChange(settings));
    };

    // The opens and closes of the line by other programs, as far as they have been seen.
    const auto followOpens = [&](Micros now) {
        if (!watch) return;
        const std::vector<OpenNotice> notices = watch->take();
        if (notices.empty()) return;
        keyer.advance(now);  // the transcript stays in time order
        for (const OpenNotice notice : notices) {
            if (notice == OpenNotice::Opened) {
                held = true;
                keyer.lineOpened(now);
                continue;
            }
            if (notice == OpenNotice::Lost) {
                say(now, "some opens and closes of the terminal went unseen");
            }
            if (!held || terminal.heldByAnotherProcess()) continue;
            held = false;
            if (const std::size_t unread = terminal.dropUnread(); unread > 0) {
                say(now, "line closed: " + bytesText(unread) + " that nobody read dropped");
            }
            if (terminal.clearExclusiveUse()) {
                say(now,
                    "cleared the exclusive use (TIOCEXCL) that a program left on the terminal");
            }
        }
    };

    OperatorInput operatorInput;
    bool readInput = true;
    const auto followOperator = [&](Micros now) {
        char text[LargestRead];
        const ssize_t got = read(STDIN_FILENO, text, sizeof text);
        if (got <= 0) {
            // At its end, or not ours to read (a background job's terminal): given up.
            readInput = got < 0 && (errno == EINTR || errno == EAGAIN);
            return;
        }
        for (const OperatorAction& action :
             operatorInput.add(std::string_view(text, static_cast<std::size_t>(got)))) {
            if (const auto* touch = std::get_if<PaddleTouch>(&action)) {
                keyer.touchPaddle(now, touch->held);
            } else {
                keyer.advance(now);
                say(now, "standard input: not understood: \"" +
                             std::get<NotUnderstood>(action).line + "\" (paddle, or paddle MS)");
            }
        }
    };

    std::string ending;
    std::vector<std::uint8_t> buffer(LargestRead);
    for (;;) {
        if (options.exitOnClose && keyer.hostCloseSeen() && keyer.idle()) {
            ending = "ending after the host close (--exit-on-close)";
            break;
        }
        // At the line's pace, the bytes stay in the terminal while one is on its way.
        const bool paced = !options.instant;
        const bool readTerminal = !paced || !line.carrying();
        std::optional<Micros> deadline = keyer.nextDeadline();
        if (paced && line.carrying()) {
            deadline = deadline ? std::min(*deadline, line.nextArrival()) : line.nextArrival();
        }
        int timeout = -1;
        if (deadline) {
            const long long left = (*deadline - elapsed()).count();
            timeout = left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
        }
        pollfd watched[] = {{signals, POLLIN, 0},
                            {readTerminal ? terminal.master() : -1, POLLIN, 0},
                            {out.waiting() ? out.descriptor() : -1, POLLOUT, 0},
                            {watch ? watch->descriptor() : -1, POLLIN, 0},
                            {readInput ? STDIN_FILENO : -1, POLLIN, 0}};
        if (poll(watched, std::size(watched), timeout) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        const Micros now = elapsed();
        if (watched[0].revents & POLLIN) {
            signalfd_siginfo info{};
            const bool got = read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
            ending = std::string("stopped by ") +
                     (got ? signalName(static_cast<int>(info.ssi_signo)) : "a signal");
            break;
        }
        if (watched[2].revents != 0) out.writeSome();
        const bool readable = (watched[1].revents & POLLIN) != 0;
        if (!readable && (watched[1].revents & (POLLHUP | POLLERR))) {
            // Cannot happen while the simulator holds the slave open; never spin on it.
            ending = "stopped: the pseudo-terminal failed";
            break;
        }
        if (paced && readable) {
            followSettings(now);
            line.bytesWaiting(now);
        }
        // At the line's pace a byte has been on its way for a character time, so it was
        // written before an open seen now: the bytes that have arrived go first.
        if (const std::size_t arrived = paced ? line.arrivedBy(now) : 0; arrived > 0) {
            const ssize_t got =
                read(terminal.master(), buffer.data(), std::min(arrived, buffer.size()));
            const std::size_t taken = got > 0 ? static_cast<std::size_t>(got) : 0;
            for (std::size_t i = 0; i < taken; ++i) {
                keyer.receive(std::span(&buffer[i], 1), line.arrivalOf(i));
            }
            const bool more = terminal.waiting() > 0;
            if (more) followSettings(now);
            line.took(taken, more, now);
        }
        followOpens(now);
        if (watched[4].revents != 0) followOperator(now);
        if (!paced && readable) {
            const ssize_t got = read(terminal.master(), buffer.data(), buffer.size());
            // A program opens the line before it writes: an open seen by now goes first.
            followOpens(now);
            if (got > 0) {
                keyer.receive(std::span(buffer.data(), static_cast<std::size_t>(got)), now);
            }
        }
        keyer.advance(now);
    }

    const Micros end = elapsed();
    say(end, ending);
    keyer.finish(end);
    if (audio) {
        audio->track.finish(end);
        audio->file.close();
        if (!audio->file) {
            std::cerr << "keyer-sim: writing the audio file " << *options.wavFile
                      << " failed: " << reason(errno) << "\n";
        }
    }
    out.drain(LastLinesPatience);
    close(signals);
    return 0;
}

}  // namespace
}  // namespace pelorin::keyersim

int main(int argc, char** argv) {
    using namespace pelorin::keyersim;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const ParsedOptions parsed = parseOptions(arguments);
    if (!parsed.options) {
        std::cerr << "keyer-sim: " << parsed.error << "\n" << ShortUsageText;
        return 2;
    }
    if (parsed.options->help) {
        std::cout << UsageText;
        return 0;
    }
    if (parsed.options->version) {
        std::cout << "keyer-sim " << KEYER_SIM_VERSION << "\n";
        return 0;
    }
    try {
        return run(*parsed.options);
    } catch (const std::exception& error) {
        std::cerr << "keyer-sim: " << error.what() << "\n";
        return 1;
    }
}
