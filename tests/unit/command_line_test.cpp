/*
 * Checks how an argument list becomes an action, a pinned port, a full-screen flag and a problem
 * text, and how the help, usage and version texts are laid out. Parsing is a table of rows run
 * through one parameterized test, so a new case is a new row. The text tests turn each text into
 * plain chars first, and two of them cut the help into lines and measure those. The tests share
 * nothing but constants and helpers, so they can run in any order.
 */
#include "app/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The forms decide whether a device path is taken as a port, and the wording of the problem too: a
// bad port under Names is told "COM1 to COM256", under Paths "or a device path" is added.
constexpr PinnedPortForms Names = PinnedPortForms::ComNames;
constexpr PinnedPortForms Paths = PinnedPortForms::ComNamesAndDevicePaths;
constexpr CommandLineAction Run = CommandLineAction::Run;
constexpr CommandLineAction Help = CommandLineAction::ShowHelp;
constexpr CommandLineAction Version = CommandLineAction::ShowVersion;
constexpr CommandLineAction Usage = CommandLineAction::UsageError;

// Makes one char of each UTF-16 unit, which keeps ASCII text alone intact.
std::string narrow(std::u16string_view text) { return {text.begin(), text.end()}; }

// Rows fill the members by position, so their order is part of the table; fullScreen comes last
// with a default, so that rows expecting false can leave it out.
struct CommandLineCase {
    // Also the name of the test, so it must be unique in the table and made of letters, digits and
    // underscores.
    const char* label;
    std::vector<std::u16string> arguments;
    PinnedPortForms forms;
    CommandLineAction action;
    // Empty also where a valid port was given but the line ends in help or a usage error, as in
    // HelpAfterAPort and PortTwice.
    std::optional<std::u16string> portName;  // of the pinned port
    std::u16string problem;
    bool fullScreen = false;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.label; }

class CommandLineArguments : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineArguments, GiveTheActionThePortAndTheProblem) {
    const CommandLineCase& c = GetParam();
    const CommandLine line = parseCommandLine(c.arguments, c.forms);
    EXPECT_EQ(line.action, c.action);
    // The port is read only if there is one, so a missing port shows as a failed comparison.
    EXPECT_EQ(line.port ? std::optional(line.port->portName) : std::nullopt, c.portName);
    EXPECT_EQ(narrow(line.problem), narrow(c.problem));
    EXPECT_EQ(line.fullScreen, c.fullScreen);
}

// Arguments count from left to right, and the first help option or error settles the result:
// "--help --bogus" shows help, "--bogus --help" is an error. The argument after "--port" is its
// value whatever it looks like, so "--port --help" complains of the port '--help'. "--port" at the
// end lacks a value, while "--port=" has an empty one, and the two give different problems. COM
// names are taken in lower case and come back in upper case.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineArguments,
    ::testing::Values(
        CommandLineCase{"None", {}, Names, Run, std::nullopt, u""},
        CommandLineCase{"Port", {u"--port", u"COM3"}, Names, Run, u"COM3", u""},
        CommandLineCase{"PortWithEquals", {u"--port=com12"}, Names, Run, u"COM12", u""},
        CommandLineCase{"PortPath",
                        {u"--port", u"/dev/serial/by-id/usb-Keyer-if00"},
                        Paths,
                        Run,
                        u"/dev/serial/by-id/usb-Keyer-if00",
                        u""},
        CommandLineCase{"FullScreen", {u"--fullscreen"}, Names, Run, std::nullopt, u"", true},
        CommandLineCase{"FullScreenAndAPort",
                        {u"--port", u"/dev/ttyUSB0", u"--fullscreen"},
                        Paths,
                        Run,
                        u"/dev/ttyUSB0",
                        u"",
                        true},
        CommandLineCase{"FullScreenTwice",
                        {u"--fullscreen", u"--port=COM3", u"--fullscreen"},
                        Names,
                        Usage,
                        std::nullopt,
                        u"option '--fullscreen' given twice"},
        CommandLineCase{"FullScreenTakesNoValue",
                        {u"--fullscreen=yes"},
                        Names,
                        Usage,
                        std::nullopt,
                        u"unknown option '--fullscreen=yes'"},
        CommandLineCase{"Help", {u"--help"}, Names, Help, std::nullopt, u""},
        CommandLineCase{"ShortHelp", {u"-h"}, Paths, Help, std::nullopt, u""},
        CommandLineCase{"Version", {u"--version"}, Names, Version, std::nullopt, u""},
        CommandLineCase{
            "HelpAfterAPort", {u"--port", u"COM3", u"--help"}, Names, Help, std::nullopt, u""},
        CommandLineCase{
            "HelpBeforeAnUnknownOption", {u"--help", u"--bogus"}, Names, Help, std::nullopt, u""},
        CommandLineCase{"UnknownOptionBeforeHelp",
                        {u"--bogus", u"--help"},
                        Names,
                        Usage,
                        std::nullopt,
                        u"unknown option '--bogus'"},
        CommandLineCase{"ShortUnknownOption",
                        {u"-p", u"COM3"},
                        Names,
                        Usage,
                        std::nullopt,
                        u"unknown option '-p'"},
        CommandLineCase{"PortsCaseMatters",
                        {u"--Port", u"COM3"},
                        Names,
                        Usage,
                        std::nullopt,
                        u"unknown option '--Port'"},
        CommandLineCase{"AnArgumentWithoutAnOption",
                        {u"COM3"},
                        Names,
                        Usage,
                        std::nullopt,
                        u"unexpected argument 'COM3'"},
        CommandLineCase{"PortWithoutAPort",
                        {u"--port"},
                        Names,
                        Usage,
                        std::nullopt,
                        u"option '--port' needs a port"},
        CommandLineCase{"PortTwice",
                        {u"--port", u"COM3", u"--port=COM4"},
                        Names,
                        Usage,
                        std::nullopt,
                        u"option '--port' given twice"},
        CommandLineCase{"NotAPort",
                        {u"--port", u"COM0"},
                        Names,
                        Usage,
                        std::nullopt,
                        u"'--port' takes COM1 to COM256, not 'COM0'"},
        CommandLineCase{"AnEmptyPort",
                        {u"--port="},
                        Paths,
                        Usage,
                        std::nullopt,
                        u"'--port' takes COM1 to COM256 or a device path, not ''"},
        CommandLineCase{"APathWhereOnlyNamesAreTaken",
                        {u"--port", u"/dev/ttyUSB0"},
                        Names,
                        Usage,
                        std::nullopt,
                        u"'--port' takes COM1 to COM256, not '/dev/ttyUSB0'"},
        CommandLineCase{"AnOptionAsThePort",
                        {u"--port", u"--help"},
                        Names,
                        Usage,
                        std::nullopt,
                        u"'--port' takes COM1 to COM256, not '--help'"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CommandLineTexts, TheHelpNamesDevicePathsOnlyWhereTheyAreTaken) {
    for (const HelpLayout layout : {HelpLayout::Columns, HelpLayout::OptionPerLine}) {
        EXPECT_THAT(narrow(helpText(Paths, layout)), HasSubstr("/dev/serial/by-id/"));
        // Shorter than the path looked for above, so that no other device path slips in either.
        EXPECT_THAT(narrow(helpText(Names, layout)), Not(HasSubstr("/dev")));
        for (const PinnedPortForms forms : {Names, Paths}) {
            const std::string help = narrow(helpText(forms, layout));
            EXPECT_TRUE(help.starts_with("Usage: pelorin-touch [--port PORT] [--fullscreen]\n"));
            EXPECT_THAT(help, HasSubstr("--fullscreen"));
            EXPECT_THAT(help, HasSubstr("--help"));
            EXPECT_THAT(help, HasSubstr("--version"));
            EXPECT_TRUE(help.ends_with("\n"));
        }
    }
    EXPECT_TRUE(
        narrow(usageText()).starts_with("Usage: pelorin-touch [--port PORT] [--fullscreen]\n"));
    const std::string version = narrow(versionText());
    EXPECT_TRUE(version.starts_with("pelorin-touch ")) << version;
    // A version such as 1.0.0, and the line feed.
    EXPECT_GT(version.size(), 15u);
    // The name and its space fill indexes 0 to 13. In "pelorin-touch 1.0.0\n", 20 characters, the
    // first one from 14 on that is no digit or dot is the line feed at 19. The size check above
    // rules out an empty version, which would pass here.
    EXPECT_EQ(version.find_first_not_of("0123456789.", 14), version.size() - 1) << version;
    EXPECT_TRUE(version.ends_with("\n"));
}

// Empty lines are kept, but text after the last line feed is dropped, so a caller needs text that
// ends in one.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    // The condition sets end before anything reads it, and the loop stops at npos before the step
    // could add 1 to it.
    for (std::size_t end; (end = text.find('\n')) != text.npos; text.remove_prefix(end + 1)) {
        lines.emplace_back(text.substr(0, end));
    }
    return lines;
}

// A message box wraps a line wider than itself (Wine's at about 50 characters of its font),
// and its proportional font puts no two columns in line.
TEST(CommandLineTexts, AMessageBoxGetsEachOptionAloneAndNoLineThatItWouldWrap) {
    constexpr std::size_t WidestLine = 42;
    for (const PinnedPortForms forms : {Names, Paths}) {
        const std::string help = narrow(helpText(forms, HelpLayout::OptionPerLine));
        // The match is at the line feed, so the options start one further on. The usage line, 49
        // characters long, comes before them and is not measured.
        const std::size_t firstOption = help.find("\n--");
        // Must stop the test here: npos + 1 wraps to 0, and the whole help would be measured as
        // options.
        ASSERT_NE(firstOption, help.npos) << help;
        std::vector<std::string> options;
        for (const std::string& line : linesOf(std::string_view(help).substr(firstOption + 1))) {
            EXPECT_LE(line.size(), WidestLine) << line;
            if (line.starts_with("--")) options.push_back(line);
        }
        // Whole lines are matched, in order, so a description beside an option fails.
        EXPECT_THAT(options,
                    ::testing::ElementsAre("--port PORT", "--fullscreen", "--help", "--version"));
    }
}

// A terminal is 80 columns wide or more; what each option does stands in one column beside it,
// its further lines too.
TEST(CommandLineTexts, TheColumnsHelpFitsATerminalWithWhatEachOptionDoesInOneColumn) {
    for (const PinnedPortForms forms : {Names, Paths}) {
        const std::string help = narrow(helpText(forms, HelpLayout::Columns));
        const std::size_t firstOption = help.find("\n  --");
        ASSERT_NE(firstOption, help.npos) << help;
        for (const std::string& line : linesOf(help)) EXPECT_LE(line.size(), 76u) << line;
        for (const std::string& line : linesOf(std::string_view(help).substr(firstOption + 1))) {
            // Guards the indexing of 15 and 16 below, and fails on an empty line among the
            // options.
            ASSERT_GT(line.size(), 16u) << line;
            EXPECT_TRUE(line.starts_with("  --") || line.starts_with(std::string(16, ' '))) << line;
            EXPECT_NE(line[16], ' ') << line;
            // Keeps an option apart from its description: "  --fullscreen" fills indexes 0 to 13,
            // leaving 14 and 15 blank before the text at 16.
            EXPECT_EQ(line[15], ' ') << line;
        }
    }
}

}  // namespace
}  // namespace pelorin
