/*
 * Turns the simulator's command line into Options, or into a message about the first thing wrong
 * with it, and holds the help texts. One pass from left to right checks each option's name, that
 * it is new and that it has a value if it needs one, then stores the result. Limits that depend on
 * another option wait until that pass is over, so the options may come in any order. Rules about
 * which options go together are checked last.
 */
#include "tools/keyer-sim/options.h"

#include <set>

#include "tools/keyer-sim/decimal_number.h"

namespace pelorin::keyersim {

// The extern declaration in options.h gives this constant external linkage, which a const at
// namespace level does not have by itself. The limits in the text are written out by hand, so a
// change to MaximumBufferCapacity, LongestRebootMilliseconds or LongestLineDelayMilliseconds needs
// the same change here.
const std::string_view UsageText = R"(Usage: keyer-sim [OPTIONS]

A simulated Morse keyer in host mode, for trying pelorin-touch without hardware.
It opens a pseudo-terminal, prints the path of its slave side as the first line
of standard output once it is ready, and then serves the terminal until it is
interrupted (Ctrl-C, SIGTERM or SIGHUP), writing a transcript of what it
receives, keys and sends back to standard output: one line per command, per
keyed character and per byte sent back, each beginning with the seconds since
the start (9 columns) and two spaces.

It takes the bytes from the terminal no faster than a serial line with the
terminal's settings would carry them (1200 baud, 8 data bits, no parity, 2 stop
bits until the program sets others: about 109 bytes a second), and its send
buffer holds 128 characters; what arrives while it is full is dropped.

As a keyer does, it ignores everything but admin commands (00 xx) until host
open (00 02), which it answers with its version, 23 (hex 17), and it ignores
lower-case letters. In host mode it sends a status byte whenever its state
changes: C4 busy (keying), C5 busy and "stop sending" (more than two thirds of
the buffer wait), C0 idle, C2 break-in (the paddle was touched).

Options:
  --com N          make the terminal available to the program as COMn (1 to 256),
                   for the native Linux build unless --wine is given: a link named
                   COMn in ~/.config/pelorin-touch/ports/ (the home directory of
                   the user in the password database), its owner in COMn.owner
                   beside it; removed on exit
  --wine           with --com: make COMn for the Windows build under Wine instead:
                   the value COMn of HKLM\Software\Wine\Ports in the prefix that
                   WINEPREFIX names (~/.wine without it), set with `wine reg`, its
                   owner in keyer-sim-COMn.owner in the prefix; deleted on exit,
                   with the link dosdevices/comn that Wine made from it. Setting
                   it restarts that prefix's Wine server (`wineserver -k`), which
                   ends Wine programs running in it: start keyer-sim before the
                   program
  --native         with --com --wine: make the native link as well
  --instant        take every byte the moment it is written, not at the line's pace
  --line-delay MS  a keyer far away, behind a network: each byte arrives MS
                   milliseconds later (0 to 60000), both ways, at the line's pace
                   still; the answer to a command comes twice MS later
  --buffer N       the send buffer holds N characters (1 to 1000000; 128)
  --xoff N         say "stop sending" once more than N characters wait in the
                   buffer (0 to one less than the buffer; two thirds of it)
  --xon N          take it back once fewer than N wait (1 to --xoff plus one;
                   half of --xoff)
  --lowercase      key lower-case letters as capitals instead of ignoring them
  --silent         never send a byte back: a device that only listens
  --reset-on-open MS
                   reboot whenever another program opens the terminal, as a board
                   that the port's DTR resets: what arrives in the next MS
                   milliseconds (0 to 60000) is lost, and it then starts as at
                   power-up, out of host mode
  --exit-on-close  end after the first host close (00 03), once the text still in
                   the buffer has been keyed out
  --path-file FILE also write the slave path, with a newline, to FILE; the file
                   appears complete (written aside, then renamed into place) and
                   is removed on exit
  --wav FILE       write the keyed signal to FILE as audio: a 600 Hz sidetone with
                   5 ms edges, 8 kHz mono 16-bit WAV; a pause while the keyer had
                   nothing to key is shortened to one second
  --raw            add a line with the hex value of every byte received
  --version        print the version and exit
  -h, --help       show this help and exit

Standard input takes what the operator does at the keyer, one line each:
  paddle           touch the paddle: the buffer is cleared, the character being
                   keyed is cut, and break-in is reported (C2, then the status
                   that follows)
  paddle MS        the same, holding the paddle for MS milliseconds (up to 60000);
                   text that arrives meanwhile waits in the buffer
  stall MS         the line stalls, its connection left open: nothing arrives at
                   either end for MS milliseconds (1 to 60000); then what would
                   have arrived meanwhile arrives at once

A COMn that exists already (a link, a file or a registry value) is never
replaced, unless an earlier keyer-sim made it and has ended without removing
it: keyer-sim then replaces it and says so in the transcript. Any other makes
keyer-sim say so and not start.

A program that made the terminal exclusive (TIOCEXCL) and ended without taking
it back (killed, say) would keep every later program out: once no program has
the terminal open, keyer-sim takes the exclusive use back.

Exit status: 0 when ended by a signal or by --exit-on-close, 1 when it could
not start, 2 for a wrong command line.
)";

const std::string_view ShortUsageText = R"(Usage: keyer-sim [OPTIONS]
Try 'keyer-sim --help' for more.
)";

namespace {

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Having no Options is the mark of failure; whatever was filled in before the problem was found is
// dropped.
ParsedOptions wrong(std::string problem) { return {std::nullopt, std::move(problem)}; }

// What an option's value is, in words; empty for an option without a value.
std::string_view valueOf(std::string_view option) {
    // The phrases must fit two sentences: "option '--com' needs a port number" and "'--com' takes
    // a port number from 1 to 256". An option with a value that is not listed here is taken for a
    // flag or refused as unknown.
    if (option == "--com") return "a port number";
    if (option == "--buffer" || option == "--xoff" || option == "--xon") {
        return "a number of characters";
    }
    if (option == "--reset-on-open" || option == "--line-delay") return "a time in milliseconds";
    if (option == "--path-file" || option == "--wav") return "a file name";
    return {};
}

// A new flag needs its name here and a branch in parseOptions: with the name alone it would be
// accepted and do nothing, with the branch alone it would be refused as unknown. The short -h is
// absent because parseOptions turns it into --help first.
bool isFlag(std::string_view option) {
    for (std::string_view flag : {"--wine", "--native", "--instant", "--lowercase", "--silent",
                                  "--exit-on-close", "--raw", "--version", "--help"}) {
        if (option == flag) return true;
    }
    return false;
}

// For --com 300 this gives: '--com' takes a port number from 1 to 256, not '300'. The range comes
// as text so that a caller can add where a limit comes from, as --xoff and --xon do.
std::string outOfRange(std::string_view option, std::string_view range, std::string_view value) {
    return quoted(option) + " takes " + std::string(valueOf(option)) + " from " +
           std::string(range) + ", not " + quoted(value);
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> arguments) {
    Options options;
    std::set<std::string_view> given;
    // Kept as text until the loop ends, because their ranges depend on the buffer size, which a
    // later --buffer may still change.
    std::optional<std::string_view> stopAbove, resumeBelow;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        // A lone - or -- passes this test and is then refused as an unknown option; -- does not
        // end the options.
        if (!argument.starts_with("-")) return wrong("unexpected argument " + quoted(argument));
        std::optional<std::string_view> attached;
        // Only the first equals sign splits, so --wav=a=b.wav names the file a=b.wav. Short
        // options are not split: -h=1 stays whole and is unknown.
        if (const std::size_t equals = argument.find('=');
            argument.starts_with("--") && equals != argument.npos) {
            attached = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }
        // Both forms get one spelling, so -h together with --help counts as given twice. Messages
        // go on quoting argument, the form that was typed.
        const std::string_view option = argument == "-h" ? std::string_view("--help") : argument;
        const std::string_view wanted = valueOf(option);
        if (wanted.empty() && !isFlag(option)) return wrong("unknown option " + quoted(argument));
        if (!given.insert(option).second) {
            return wrong("option " + quoted(argument) + " given twice");
        }
        if (wanted.empty()) {
            // The test is whether a value is attached, not what it says, so --raw= is refused like
            // --raw=1.
            if (attached) return wrong("option " + quoted(argument) + " takes no value");
        } else if (!attached && i + 1 == arguments.size()) {
            // The last argument has nothing after it to serve as its value; without this return,
            // arguments[++i] below would read past the end.
            return wrong("option " + quoted(argument) + " needs " + std::string(wanted));
        }
        // An attached value wins; otherwise the next argument is consumed, and the increment keeps
        // the loop from reading it as an option. It is taken whatever it looks like: --wav --raw
        // names a file --raw and does not set the flag.
        const std::string_view value = wanted.empty() ? std::string_view()
                                       : attached     ? *attached
                                                      : arguments[++i];
        // Catches --wav= as well as an empty next argument, which would otherwise become an empty
        // file name.
        if (!wanted.empty() && value.empty()) {
            return wrong("option " + quoted(argument) + " needs " + std::string(wanted));
        }

        if (option == "--com") {
            const std::optional<std::uint64_t> number = decimalNumber(value, 1, 256);
            if (!number) return wrong(outOfRange(option, "1 to 256", value));
            options.com = static_cast<int>(*number);
        } else if (option == "--buffer") {
            const std::optional<std::uint64_t> count =
                decimalNumber(value, 1, MaximumBufferCapacity);
            if (!count) {
                return wrong(
                    outOfRange(option, "1 to " + std::to_string(MaximumBufferCapacity), value));
            }
            options.keyer.capacity = static_cast<std::size_t>(*count);
        } else if (option == "--xoff") {
            stopAbove = value;
        } else if (option == "--xon") {
            resumeBelow = value;
        } else if (option == "--reset-on-open") {
            const std::optional<std::uint64_t> milliseconds =
                decimalNumber(value, 0, LongestRebootMilliseconds);
            if (!milliseconds) {
                return wrong(
                    outOfRange(option, "0 to " + std::to_string(LongestRebootMilliseconds), value));
            }
            // The option counts milliseconds and Micros microseconds, so 1500 becomes 1500000. The
            // limit of 60000 keeps the product at 60000000 at most.
            options.keyer.rebootOnOpen = Micros{static_cast<Micros::rep>(*milliseconds) * 1000};
        } else if (option == "--line-delay") {
            const std::optional<std::uint64_t> milliseconds =
                decimalNumber(value, 0, LongestLineDelayMilliseconds);
            if (!milliseconds) {
                return wrong(outOfRange(
                    option, "0 to " + std::to_string(LongestLineDelayMilliseconds), value));
            }
            options.lineDelay = Micros{static_cast<Micros::rep>(*milliseconds) * 1000};
        } else if (option == "--path-file") {
            options.pathFile = std::string(value);
        } else if (option == "--wav") {
            options.wavFile = std::string(value);
        } else if (option == "--wine") {
            options.wine = true;
        } else if (option == "--native") {
            options.native = true;
        } else if (option == "--instant") {
            options.instant = true;
        } else if (option == "--lowercase") {
            options.keyer.keysLowerCase = true;
        } else if (option == "--silent") {
            options.keyer.silent = true;
        } else if (option == "--exit-on-close") {
            options.exitOnClose = true;
        } else if (option == "--raw") {
            options.raw = true;
        } else if (option == "--version") {
            options.version = true;
        } else if (option == "--help") {
            options.help = true;
        }
    }

    KeyerBehaviour& keyer = options.keyer;
    // The order matters from here on: the --xoff default comes from the final capacity, and the
    // --xon default from the final stopAbove.
    keyer.stopAbove = defaultStopAbove(keyer.capacity);
    if (stopAbove) {
        // The upper limit keeps the mark within reach: with --buffer 10 and --xoff 9, a full
        // buffer of 10 is more than 9, while no count could exceed an --xoff of 10. A --buffer of
        // 1 leaves 0 as the only choice.
        const std::optional<std::uint64_t> count = decimalNumber(*stopAbove, 0, keyer.capacity - 1);
        if (!count) {
            return wrong(outOfRange(
                "--xoff",
                "0 to " + std::to_string(keyer.capacity - 1) + " (one less than the buffer)",
                *stopAbove));
        }
        keyer.stopAbove = static_cast<std::size_t>(*count);
    }
    keyer.resumeBelow = defaultResumeBelow(keyer.stopAbove);
    if (resumeBelow) {
        // The lower limit is 1 because fewer than 0 characters can never wait. The upper one keeps
        // the two marks from overlapping: with --xoff 85, an --xon of 86 means 85 or fewer, but 87
        // would make 86 waiting characters both too many and few enough.
        const std::optional<std::uint64_t> count =
            decimalNumber(*resumeBelow, 1, keyer.stopAbove + 1);
        if (!count) {
            return wrong(outOfRange(
                "--xon", "1 to " + std::to_string(keyer.stopAbove + 1) + " ('--xoff' plus one)",
                *resumeBelow));
        }
        keyer.resumeBelow = static_cast<std::size_t>(*count);
    }

    // Must stay ahead of the line that sets native for a plain --com: after it, --com 3 alone
    // would look like --native without --wine and be refused.
    if (options.native && !(options.com && options.wine)) {
        return wrong(
            "option '--native' goes only with '--com N --wine' ('--com N' alone makes the native "
            "link)");
    }
    if (options.wine && !options.com) return wrong("option '--wine' needs '--com N'");
    // From here native and wine tell by themselves which mappings are wanted: --com 3 gives
    // native, --com 3 --wine gives wine, and adding --native gives both.
    if (options.com && !options.wine) options.native = true;
    return {options, {}};
}

}  // namespace pelorin::keyersim
