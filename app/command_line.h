#pragma once

// The program's command line: --port, --fullscreen, --repeat-pause, --help and --version.
// Portable: each entry
// point hands over its arguments (after the program's name) as UTF-16 and shows the texts the way
// its platform does.

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "keyer/pinned_port.h"

namespace pelorin {

enum class CommandLineAction {
    Run,          // start the keyboard, with the pinned port if one was given
    ShowHelp,     // show helpText and end with ExitCode
    ShowVersion,  // show versionText and end with ExitCode
    UsageError,   // show the problem with usageText and end with UsageExitCode
};

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    std::optional<PinnedPort> port;  // for Run: the port of --port; nothing: the probe
    bool fullScreen = false;         // for Run: --fullscreen, the window fills its screen
    std::u16string problem;          // for UsageError: what is wrong, in one line
    // for Run: --repeat-pause, the pause between the calls of a memory key held down;
    // nothing: a long press is a press
    std::optional<std::chrono::milliseconds> repeatPause = std::nullopt;
};

// The pauses that --repeat-pause takes: 1 to 60 seconds, in tenths.
inline constexpr std::chrono::milliseconds ShortestRepeatPause{1000};
inline constexpr std::chrono::milliseconds LongestRepeatPause{60000};

// The exit code of a command line that the program does not take.
inline constexpr int UsageExitCode = 2;

// Reads the arguments from the first on; the first that decides ends the reading: --help
// (or -h) and --version at once, and so does anything wrong. "--port PORT" and
// "--port=PORT" take a port as pinnedPortFor reads it, once; --fullscreen is taken once;
// "--repeat-pause SECONDS" and "--repeat-pause=SECONDS" take 1 to 60 seconds, whole or with
// one decimal after a point ("2.5"), once. No arguments: Run, no port, a framed window, no
// calling.
CommandLine parseCommandLine(std::span<const std::u16string> arguments, PinnedPortForms forms);

// How the help lays out its options.
enum class HelpLayout {
    // For a terminal's fixed-width font: each option beside what it does, in two columns.
    Columns,
    // For a message box's proportional font, in which columns do not line up and the box
    // wraps long lines: each option on a line of its own with what it does on short
    // indented lines below it, and the prose as one paragraph for the box to wrap.
    OptionPerLine,
};

// "Usage: pelorin-touch [--port PORT] [--fullscreen]" and what each option does, for the
// platform's port forms; several lines, each ending in a line feed.
std::u16string helpText(PinnedPortForms forms, HelpLayout layout);

// The short usage that follows a problem: the usage line and where to find more.
std::u16string usageText();

// "pelorin-touch " and the version, with a line feed.
std::u16string versionText();

}  // namespace pelorin
