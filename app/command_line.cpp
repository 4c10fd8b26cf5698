#include "app/command_line.h"

#include <algorithm>
#include <string_view>

namespace pelorin {
namespace {

constexpr std::u16string_view PortOption = u"--port";
constexpr std::u16string_view FullScreenOption = u"--fullscreen";
constexpr std::u16string_view RepeatPauseOption = u"--repeat-pause";
constexpr std::u16string_view UsageLine = u"Usage: pelorin-touch [--port PORT] [--fullscreen]\n";

CommandLine usageError(std::u16string problem) {
    return {CommandLineAction::UsageError, std::nullopt, false, std::move(problem)};
}

std::u16string quoted(std::u16string_view text) { return u"'" + std::u16string{text} + u"'"; }

std::u16string portFormsText(PinnedPortForms forms) {
    return forms == PinnedPortForms::ComNamesAndDevicePaths ? u"COM1 to COM256 or a device path"
                                                            : u"COM1 to COM256";
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// One or two digits, then perhaps a point and one digit: the seconds in tenths, where they
// are 1 to 60.
std::optional<std::chrono::milliseconds> repeatPauseOf(std::u16string_view seconds) {
    const std::size_t point = seconds.find(u'.');
    const std::u16string_view whole = seconds.substr(0, point);
    const std::u16string_view tenth = point == seconds.npos ? std::u16string_view{}
                                                            : seconds.substr(point + 1);
    if (whole.empty() || whole.size() > 2 || !std::all_of(whole.begin(), whole.end(), isDigit) ||
        (point != seconds.npos && (tenth.size() != 1 || !isDigit(tenth.front())))) {
        return std::nullopt;
    }
    int tenths = 0;
    for (const char16_t digit : whole) tenths = tenths * 10 + (digit - u'0');
    tenths = tenths * 10 + (tenth.empty() ? 0 : tenth.front() - u'0');
    const std::chrono::milliseconds pause(tenths * 100);
    if (pause < ShortestRepeatPause || pause > LongestRepeatPause) return std::nullopt;
    return pause;
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::u16string> arguments, PinnedPortForms forms) {
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string_view argument = arguments[i];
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

        if (argument == RepeatPauseOption ||
            argument.starts_with(std::u16string{RepeatPauseOption} + u"=")) {
            std::u16string_view seconds;
            if (argument != RepeatPauseOption) {
                seconds = argument.substr(RepeatPauseOption.size() + 1);
            } else if (i + 1 == arguments.size()) {
                return usageError(u"option " + quoted(RepeatPauseOption) + u" needs seconds");
            } else {
                seconds = arguments[++i];
            }
            if (result.repeatPause) {
                return usageError(u"option " + quoted(RepeatPauseOption) + u" given twice");
            }
            result.repeatPause = repeatPauseOf(seconds);
            if (!result.repeatPause) {
                return usageError(quoted(RepeatPauseOption) +
                                  u" takes 1 to 60 seconds, such as 2 or 2.5, not " +
                                  quoted(seconds));
            }
            continue;
        }

        std::optional<std::u16string_view> value;
        if (argument == PortOption) {
            if (i + 1 == arguments.size()) {
                return usageError(u"option " + quoted(PortOption) + u" needs a port");
            }
            value = arguments[++i];
        } else if (argument.starts_with(std::u16string{PortOption} + u"=")) {
            value = argument.substr(PortOption.size() + 1);
        } else if (argument.starts_with(u"-")) {
            return usageError(u"unknown option " + quoted(argument));
        } else {
            return usageError(u"unexpected argument " + quoted(argument));
        }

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
    std::u16string text = std::u16string{UsageLine} + u"\n";
    if (layout == HelpLayout::Columns) {
        text +=
            u"A touch-screen Morse keyboard for a keyer in host mode on a serial port.\n"
            u"Without --port it takes the first of COM1 to COM256 that opens; while the\n"
            u"program runs already ";
        text += devicePaths ? u"on this display" : u"in this session";
        text +=
            u", it opens no port but brings that\n"
            u"window to the front. With --port it runs beside the others.\n"
            u"\n";
        text += devicePaths
                    ? u"  --port PORT   open this port and no other: COM1 to COM256, or a device\n"
                      u"                path such as /dev/serial/by-id/...\n"
                    : u"  --port PORT   open this port and no other: COM1 to COM256\n";
        text +=
            u"  --fullscreen  fill the screen with the keys, without a frame\n"
            u"  --repeat-pause SECONDS\n"
            u"                a memory key held down calls: it sends its text again\n"
            u"                SECONDS (1 to 60, such as 2.5) after the keyer has keyed it,\n"
            u"                until a touch on a key that sends, RX or the paddle\n"
            u"  --help        show this help and exit\n"
            u"  --version     show the version and exit\n";
        return text;
    }
    text +=
        u"A touch-screen Morse keyboard for a keyer in host mode on a serial port. "
        u"Without --port it takes the first of COM1 to COM256 that opens; while the program "
        u"runs already ";
    text += devicePaths ? u"on this display" : u"in this session";
    text +=
        u", it opens no port but brings that window to the front. With --port it runs "
        u"beside the others.\n"
        u"\n"
        u"--port PORT\n"
        u"      open this port and no other:\n";
    text += devicePaths ? u"      COM1 to COM256, or a device path\n"
                          u"      such as /dev/serial/by-id/...\n"
                        : u"      COM1 to COM256\n";
    text +=
        u"--fullscreen\n"
        u"      fill the screen with the keys,\n"
        u"      without a frame\n"
        u"--repeat-pause SECONDS\n"
        u"      a memory key held down calls: it\n"
        u"      sends its text again SECONDS (1 to\n"
        u"      60, such as 2.5) after the keyer\n"
        u"      has keyed it, until a touch on a\n"
        u"      key that sends, RX or the paddle\n"
        u"--help\n"
        u"      show this help and exit\n"
        u"--version\n"
        u"      show the version and exit\n";
    return text;
}

std::u16string usageText() {
    return std::u16string{UsageLine} + u"Try 'pelorin-touch --help' for more.\n";
}

std::u16string versionText() {
    const std::string_view version = PELORIN_VERSION;
    return u"pelorin-touch " + std::u16string(version.begin(), version.end()) + u"\n";
}

}  // namespace pelorin
