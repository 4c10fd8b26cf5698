/*
 * Reads the arguments from left to right into a CommandLine and builds the texts shown for help,
 * for a wrong command line and for the version. The parser returns at the first argument that
 * settles the outcome, with a fresh result that drops whatever was read before it. The help is put
 * together from one list of options for both layouts, with wrapped breaking the lines; the
 * platform's port forms change its wording and that of the port error.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace pelorin {
namespace {

constexpr std::u16string_view PortOption = u"--port";
constexpr std::u16string_view FullScreenOption = u"--fullscreen";
constexpr std::u16string_view UsageLine = u"Usage: pelorin-touch [--port PORT] [--fullscreen]\n";

CommandLine usageError(std::u16string problem) {
    return {CommandLineAction::UsageError, std::nullopt, false, std::move(problem)};
}

std::u16string quoted(std::u16string_view text) { return u"'" + std::u16string{text} + u"'"; }

// An option of the help, and what it does.
struct HelpOption {
    std::u16string_view name;
    std::u16string_view what;
};

// The help in columns: lines of at most ColumnsWidth characters, what an option does beside
// it from ColumnsNameWidth on.
constexpr std::size_t ColumnsWidth = 76;
// Two blanks before the longest name, "--fullscreen" with 12 characters, leave two after it;
// helpText cuts whatever of a name would reach past this width.
constexpr std::size_t ColumnsNameWidth = 16;
// The help one option a line: what an option does below it, indented, on lines short enough
// that a message box does not wrap them.
constexpr std::size_t OptionPerLineWidth = 38;
constexpr std::size_t OptionPerLineIndent = 6;

// The words, a space between two, in lines of at most `width` characters (a longer word
// alone), the first line after `first` and every other after `indent`; each line ends in a
// line feed.
std::u16string wrapped(std::u16string_view words, std::size_t width, std::u16string_view first,
                       std::u16string_view indent) {
    std::u16string text;
    std::u16string line{first};
    bool lineHasWord = false;
    while (!words.empty()) {
        // Without a further space find gives npos, so the last word reaches to the end, and the
        // removal below takes no more than is left.
        const std::size_t end = std::min(words.find(u' '), words.size());
        const std::u16string_view word = words.substr(0, end);
        words.remove_prefix(std::min(end + 1, words.size()));
        // The 1 is the space before the word: at width 38, a line of 30 characters still takes a
        // word of 7 but not one of 8.
        if (lineHasWord && line.size() + 1 + word.size() > width) {
            text += line + u"\n";
            line = indent;
            lineHasWord = false;
        }
        if (lineHasWord) line += u' ';
        line += word;
        lineHasWord = true;
    }
    // Empty words give the first prefix alone, still with its line feed.
    return text + line + u"\n";
}

std::u16string portFormsText(PinnedPortForms forms) {
    return forms == PinnedPortForms::ComNamesAndDevicePaths ? u"COM1 to COM256 or a device path"
                                                            : u"COM1 to COM256";
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::u16string> arguments, PinnedPortForms forms) {
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string_view argument = arguments[i];
        // Arguments after this one are not looked at, so an error there goes unreported; right
        // after --port, though, --help is taken as the port.
        if (argument == u"--help" || argument == u"-h") {
            return {CommandLineAction::ShowHelp, std::nullopt, false, {}};
        }
        if (argument == u"--version") {
            return {CommandLineAction::ShowVersion, std::nullopt, false, {}};
        }
        if (argument == FullScreenOption) {
            if (result.fullScreen) {
                return usageError(u"option " + quoted(FullScreenOption) + u" given twice");
            }
            result.fullScreen = true;
            continue;
        }

        std::optional<std::u16string_view> value;
        if (argument == PortOption) {
            // Tested before the index moves on, so that the value is not read past the end.
            if (i + 1 == arguments.size()) {
                return usageError(u"option " + quoted(PortOption) + u" needs a port");
            }
            value = arguments[++i];
        } else if (argument.starts_with(std::u16string{PortOption} + u"=")) {
            // Skips the option's 6 characters and the equals sign, so "--port=COM3" gives "COM3";
            // "--port=" gives an empty value, which is left to pinnedPortFor.
            value = argument.substr(PortOption.size() + 1);
        } else if (argument.starts_with(u"-")) {
            // "--portal" ends up here too, as it lacks the equals sign.
            return usageError(u"unknown option " + quoted(argument));
        } else {
            return usageError(u"unexpected argument " + quoted(argument));
        }

        // Comes before the value is read, so a second --port is reported as such even when its
        // value is wrong.
        if (result.port) return usageError(u"option " + quoted(PortOption) + u" given twice");
        result.port = pinnedPortFor(*value, forms);
        if (!result.port) {
            return usageError(quoted(PortOption) + u" takes " + portFormsText(forms) + u", not " +
                              quoted(*value));
        }
    }
    return result;
}

std::u16string helpText(PinnedPortForms forms, HelpLayout layout) {
    const bool devicePaths = forms == PinnedPortForms::ComNamesAndDevicePaths;
    const std::u16string about =
        std::u16string{
            u"A touch-screen Morse keyboard for a keyer in host mode on a serial port. "
            u"Without --port it takes the first of COM1 to COM256 that opens; while "
            u"the program runs already "} +
        (devicePaths ? u"on this display" : u"in this session") +
        u", it opens no port but brings that window to the front. With --port it runs beside "
        u"the others.";
    const HelpOption options[] = {
        {u"--port PORT", devicePaths ? u"open this port and no other: COM1 to COM256, or a "
                                       u"device path such as /dev/serial/by-id/..."
                                     : u"open this port and no other: COM1 to COM256"},
        {u"--fullscreen", u"fill the screen with the keys, without a frame"},
        {u"--help", u"show this help and exit"},
        {u"--version", u"show the version and exit"},
    };

    std::u16string text = std::u16string{UsageLine} + u"\n";
    if (layout == HelpLayout::Columns) {
        text += wrapped(about, ColumnsWidth, u"", u"") + u"\n";
        const std::u16string besideName(ColumnsNameWidth, u' ');
        for (const HelpOption& option : options) {
            std::u16string first = u"  " + std::u16string{option.name};
            // Pads "  --help" from 8 to 16 characters, so that what it does starts in the second
            // column.
            first.resize(ColumnsNameWidth, u' ');
            text += wrapped(option.what, ColumnsWidth, first, besideName);
        }
        return text;
    }
    // The box wraps the prose itself.
    text += about + u"\n\n";
    const std::u16string below(OptionPerLineIndent, u' ');
    for (const HelpOption& option : options) {
        text += std::u16string{option.name} + u"\n";
        text += wrapped(option.what, OptionPerLineWidth, below, below);
    }
    return text;
}

std::u16string usageText() {
    return std::u16string{UsageLine} + u"Try 'pelorin-touch --help' for more.\n";
}

std::u16string versionText() {
    const std::string_view version = PELORIN_VERSION;
    // Widens the version char by char, which holds for plain ASCII only.
    return u"pelorin-touch " + std::u16string(version.begin(), version.end()) + u"\n";
}

}  // namespace pelorin
