#include "tools/keyer-sim/options.h"

#include <charconv>

namespace pelorin::keyersim {

const std::string_view UsageText = R"(Usage: keyer-sim [OPTIONS]

A simulated Morse keyer in host mode, for trying pelorin-touch without hardware.
It opens a pseudo-terminal, prints the path of its slave side as the first line
of standard output once it is ready, and then serves the terminal until it is
interrupted (Ctrl-C, SIGTERM or SIGHUP), writing a transcript of what it receives
and keys to standard output: one line per command and per keyed character, each
beginning with the seconds since the start (9 columns) and two spaces.

It takes the bytes from the terminal no faster than a serial line with the
terminal's settings would carry them (1200 baud, 8 data bits, no parity, 2 stop
bits until the program sets others: about 109 bytes a second), and its send
buffer holds 128 characters; what arrives while it is full is dropped.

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
  --buffer N       the send buffer holds N characters (1 to 1000000; 128)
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
  --help           show this help and exit

A COMn that exists already (a link, a file or a registry value) is never
replaced, unless an earlier keyer-sim made it and has ended without removing
it: keyer-sim then says so and does not start.

Exit status: 0 when ended by a signal or by --exit-on-close, 1 when it could
not start, 2 for a wrong command line.
)";

namespace {

std::optional<int> portNumber(std::string_view text) {
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size() || number < 1 || number > 256) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::size_t> characterCount(std::string_view text) {
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc{} || end != text.data() + text.size() || count < 1 ||
        count > MaximumBufferCapacity) {
        return std::nullopt;
    }
    return count;
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::optional<std::string_view> attached;
        if (const std::size_t equals = argument.find('=');
            argument.starts_with("--") && equals != argument.npos) {
            attached = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }
        const bool takesValue = argument == "--com" || argument == "--path-file" ||
                                argument == "--wav" || argument == "--buffer";
        if (attached && !takesValue) {
            return {std::nullopt, std::string(argument) + " takes no value"};
        }
        std::string_view value;
        if (takesValue) {
            if (attached) {
                value = *attached;
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return {std::nullopt, std::string(argument) + " needs a value"};
            }
            if (value.empty()) return {std::nullopt, std::string(argument) + " needs a value"};
        }
        if (argument == "--com") {
            options.com = portNumber(value);
            if (!options.com) {
                return {std::nullopt,
                        "--com takes a port number from 1 to 256, not " + std::string(value)};
            }
        } else if (argument == "--buffer") {
            const std::optional<std::size_t> count = characterCount(value);
            if (!count) {
                return {std::nullopt, "--buffer takes a number of characters from 1 to " +
                                          std::to_string(MaximumBufferCapacity) + ", not " +
                                          std::string(value)};
            }
            options.bufferCapacity = *count;
        } else if (argument == "--path-file") {
            options.pathFile = std::string(value);
        } else if (argument == "--wav") {
            options.wavFile = std::string(value);
        } else if (argument == "--wine") {
            options.wine = true;
        } else if (argument == "--native") {
            options.native = true;
        } else if (argument == "--exit-on-close") {
            options.exitOnClose = true;
        } else if (argument == "--instant") {
            options.instant = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--raw") {
            options.raw = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else {
            return {std::nullopt, "unknown argument: " + std::string(argument)};
        }
    }
    if ((options.wine || options.native) && !options.com) {
        return {std::nullopt,
                "--wine and --native say where --com makes its port; give --com N as well"};
    }
    if (options.com && !options.wine) options.native = true;
    return {options, {}};
}

}  // namespace pelorin::keyersim
