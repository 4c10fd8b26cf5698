/*
 * Checks parseOptions, which turns a command line into either a set of options or one error
 * message. The first tests read the options of good command lines, with their defaults and the
 * values derived from others; the parameterized Mistakes suite compares the exact message for each
 * bad one. The last test searches the help text for the options and a few terms, so a new option
 * needs a line in its list too.
 */
#include "tools/keyer-sim/options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace pelorin::keyersim {
namespace {

// Lets a test write its command line as a braced list; the program's own name is not part of it.
ParsedOptions parse(std::vector<std::string_view> arguments) { return parseOptions(arguments); }

TEST(Options, NoneServeTheTerminalWithoutAPortName) {
    const ParsedOptions parsed = parse({});
    // An ASSERT, as the lines below dereference the optional, which is empty after a mistake.
    ASSERT_TRUE(parsed.options);
    EXPECT_FALSE(parsed.options->com);
    EXPECT_FALSE(parsed.options->native);
    EXPECT_FALSE(parsed.options->wine);
}

TEST(Options, ComAloneMakesTheNativeLink) {
    const ParsedOptions parsed = parse({"--com", "7"});
    ASSERT_TRUE(parsed.options);
    // This com is itself optional: an empty one compares unequal to 7 and fails the test without
    // being dereferenced.
    EXPECT_EQ(parsed.options->com, 7);
    EXPECT_TRUE(parsed.options->native);
    EXPECT_FALSE(parsed.options->wine);
}

// '--wine' turns off the native link that '--com' alone would make, and '--native' asks for it
// back. The second command line has '--wine' before '--com', so what an option needs may come
// after it.
TEST(Options, WineMapsInThePrefixInsteadAndNativeAddsTheLinkAgain) {
    const ParsedOptions wine = parse({"--com=1", "--wine"});
    ASSERT_TRUE(wine.options);
    EXPECT_TRUE(wine.options->wine);
    EXPECT_FALSE(wine.options->native);
    const ParsedOptions both = parse({"--wine", "--native", "--com", "256"});
    ASSERT_TRUE(both.options);
    EXPECT_TRUE(both.options->wine);
    EXPECT_TRUE(both.options->native);
}

TEST(Options, TheOthers) {
    // Values are given in both forms, as the next argument ("--path-file", "/tmp/p") and after an
    // equals sign ("--wav=/tmp/a.wav").
    const ParsedOptions parsed =
        parse({"--exit-on-close", "--raw", "--path-file", "/tmp/p", "--wav=/tmp/a.wav", "--instant",
               "--buffer", "64", "--lowercase", "--silent", "--reset-on-open", "1000",
               "--line-delay", "250"});
    ASSERT_TRUE(parsed.options);
    EXPECT_TRUE(parsed.options->exitOnClose);
    EXPECT_TRUE(parsed.options->raw);
    EXPECT_EQ(parsed.options->pathFile, "/tmp/p");
    EXPECT_EQ(parsed.options->wavFile, "/tmp/a.wav");
    EXPECT_TRUE(parsed.options->instant);
    EXPECT_EQ(parsed.options->keyer.capacity, 64u);
    EXPECT_TRUE(parsed.options->keyer.keysLowerCase);
    EXPECT_TRUE(parsed.options->keyer.silent);
    // Given in milliseconds, kept in microseconds: 1000 becomes 1'000'000.
    EXPECT_EQ(parsed.options->keyer.rebootOnOpen, Micros{1'000'000});
    EXPECT_EQ(parsed.options->lineDelay, Micros{250'000});
    EXPECT_TRUE(parse({"--help"}).options->help);
    EXPECT_TRUE(parse({"-h"}).options->help);
    EXPECT_TRUE(parse({"--version"}).options->version);
}

TEST(Options, ByDefaultAKeyerAtTheLinesPaceWithABufferOf128ThatTalksBack) {
    const ParsedOptions parsed = parse({});
    ASSERT_TRUE(parsed.options);
    EXPECT_FALSE(parsed.options->instant);
    EXPECT_EQ(parsed.options->lineDelay, Micros{0});
    const KeyerBehaviour& keyer = parsed.options->keyer;
    EXPECT_EQ(keyer.capacity, 128u);
    EXPECT_EQ(keyer.stopAbove, 85u);    // more than 85 of 128 is more than two thirds
    EXPECT_EQ(keyer.resumeBelow, 43u);  // fewer than 43 is less than one third
    EXPECT_FALSE(keyer.keysLowerCase);
    EXPECT_FALSE(keyer.silent);
    // Empty rather than a zero time, since 0 is a value that '--reset-on-open' accepts.
    EXPECT_FALSE(keyer.rebootOnOpen);
}

// The thresholds of "stop sending": given, or two thirds of the buffer and half of that.
struct ThresholdCase {
    std::vector<std::string_view> arguments;
    // Sending stops when more characters than this are in the buffer, so 0 stops it at the first
    // one.
    std::size_t stopAbove;
    // Sending resumes when fewer than this are left, so it is at least 1: fewer than 0 could not
    // happen.
    std::size_t resumeBelow;
};

// Two thirds are rounded down and the half of that up: a buffer of 128 gives 85 (from 85.3) and
// then 43 (from 42.5). A buffer of 1 gives 0, and its half is raised to 1. With '--xoff' given,
// the half is taken from that value: 127 gives 64.
TEST(Options, TheStopSendingThresholds) {
    const ThresholdCase cases[] = {
        {{"--buffer", "150"}, 100, 50},
        {{"--buffer", "150", "--xoff", "20"}, 20, 10},
        {{"--buffer", "150", "--xoff", "20", "--xon", "21"}, 20, 21},
        {{"--xon", "1", "--xoff", "0"}, 0, 1},
        {{"--xoff", "127"}, 127, 64},
        {{"--buffer", "1"}, 0, 1},
        {{"--buffer", "2"}, 1, 1},
        {{"--buffer", "3"}, 2, 1},
    };
    for (const ThresholdCase& c : cases) {
        const ParsedOptions parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.options) << parsed.error;
        // The second argument names the failing case, so each case needs at least two.
        EXPECT_EQ(parsed.options->keyer.stopAbove, c.stopAbove) << c.arguments[1];
        EXPECT_EQ(parsed.options->keyer.resumeBelow, c.resumeBelow) << c.arguments[1];
    }
}

struct MistakeCase {
    std::vector<std::string_view> arguments;
    // The complete message: it is compared as a whole, so rewording one in the parser means
    // changing it here.
    const char* error;
};

// Shows a case by its message; GoogleTest would otherwise print the bytes of the struct, as it has
// no printer for it.
void PrintTo(const MistakeCase& c, std::ostream* out) { *out << c.error; }

class Mistakes : public ::testing::TestWithParam<MistakeCase> {};

// A mistake must leave no options at all, not a partly filled set, besides giving its message.
TEST_P(Mistakes, AreNamedInTheProgramsWords) {
    const ParsedOptions parsed = parse(GetParam().arguments);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error, GetParam().error);
}

// Some limits in these messages follow from other options. '--xoff' ends one below the buffer: 127
// for the default 128, 29 for a buffer of 30. '--xon' ends one above '--xoff': 86 for the default
// 85, 21 for 20. Numbers with a leading zero or a plus sign are refused, an empty value as in
// "--wav=" counts as missing, and "-h" with "--help" counts as the same option twice.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Mistakes,
    ::testing::Values(
        MistakeCase{{"--com", "0"}, "'--com' takes a port number from 1 to 256, not '0'"},
        MistakeCase{{"--com", "257"}, "'--com' takes a port number from 1 to 256, not '257'"},
        MistakeCase{{"--com", "COM3"}, "'--com' takes a port number from 1 to 256, not 'COM3'"},
        MistakeCase{{"--com", "01"}, "'--com' takes a port number from 1 to 256, not '01'"},
        MistakeCase{{"--com", "+1"}, "'--com' takes a port number from 1 to 256, not '+1'"},
        MistakeCase{{"--com"}, "option '--com' needs a port number"},
        MistakeCase{{"--wav="}, "option '--wav' needs a file name"},
        MistakeCase{{"--raw=1"}, "option '--raw' takes no value"},
        MistakeCase{{"--instant=yes"}, "option '--instant' takes no value"},
        MistakeCase{{"--fast"}, "unknown option '--fast'"},
        MistakeCase{{"-x"}, "unknown option '-x'"},
        MistakeCase{{"COM3"}, "unexpected argument 'COM3'"},
        MistakeCase{{"--buffer=0"},
                    "'--buffer' takes a number of characters from 1 to 1000000, not '0'"},
        MistakeCase{{"--buffer", "1000001"},
                    "'--buffer' takes a number of characters from 1 to 1000000, not '1000001'"},
        MistakeCase{{"--com", "1", "--com", "2"}, "option '--com' given twice"},
        MistakeCase{{"--buffer", "5", "--buffer=6"}, "option '--buffer' given twice"},
        MistakeCase{{"--raw", "--raw"}, "option '--raw' given twice"},
        MistakeCase{{"-h", "--help"}, "option '--help' given twice"},
        MistakeCase{{"--xoff", "128"},
                    "'--xoff' takes a number of characters from 0 to 127 (one less than the "
                    "buffer), not '128'"},
        MistakeCase{{"--buffer", "30", "--xoff", "x"},
                    "'--xoff' takes a number of characters from 0 to 29 (one less than the "
                    "buffer), not 'x'"},
        MistakeCase{{"--xoff", "20", "--xon", "22"},
                    "'--xon' takes a number of characters from 1 to 21 ('--xoff' plus one), not "
                    "'22'"},
        MistakeCase{{"--xon", "0"},
                    "'--xon' takes a number of characters from 1 to 86 ('--xoff' plus one), not "
                    "'0'"},
        MistakeCase{{"--reset-on-open", "60001"},
                    "'--reset-on-open' takes a time in milliseconds from 0 to 60000, not '60001'"},
        MistakeCase{{"--reset-on-open"}, "option '--reset-on-open' needs a time in milliseconds"},
        MistakeCase{{"--line-delay", "60001"},
                    "'--line-delay' takes a time in milliseconds from 0 to 60000, not '60001'"},
        MistakeCase{{"--wine"}, "option '--wine' needs '--com N'"},
        MistakeCase{{"--native"},
                    "option '--native' goes only with '--com N --wine' ('--com N' alone makes "
                    "the native link)"},
        MistakeCase{{"--com", "3", "--native"},
                    "option '--native' goes only with '--com N --wine' ('--com N' alone makes "
                    "the native link)"}));

TEST(Options, TheHelpDocumentsEveryOption) {
    // Options that take a value are listed with their placeholder, so the help must show "--buffer
    // N" and not just the name.
    for (std::string_view option : {"--com N",
                                    "--wine",
                                    "--native",
                                    "--instant",
                                    "--buffer N",
                                    "--xoff N",
                                    "--xon N",
                                    "--lowercase",
                                    "--silent",
                                    "--reset-on-open MS",
                                    "--line-delay MS",
                                    "--exit-on-close",
                                    "--path-file FILE",
                                    "--wav FILE",
                                    "--raw",
                                    "--version",
                                    "-h, --help",
                                    "paddle MS",
                                    "stall MS",
                                    "WINEPREFIX",
                                    ".config/pelorin-touch/ports/",
                                    "wineserver -k",
                                    "as COMn",
                                    "COMn.owner",
                                    "TIOCEXCL"}) {
        EXPECT_NE(UsageText.find(option), std::string_view::npos) << option;
    }
    // The search is case-sensitive: neither "--com N" nor "COMn" matches, only the port written
    // with a capital N.
    EXPECT_EQ(UsageText.find("COMN"), std::string_view::npos) << "the port is COMn";
    EXPECT_NE(UsageText.find("keyer-sim then replaces it"), std::string_view::npos)
        << "a link that an ended keyer-sim left behind";
}

}  // namespace
}  // namespace pelorin::keyersim
