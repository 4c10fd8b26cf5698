#include "tools/keyer-sim/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelorin::keyersim {
namespace {

ParsedOptions parse(std::vector<std::string_view> arguments) { return parseOptions(arguments); }

TEST(Options, NoneServeTheTerminalWithoutAPortName) {
    const ParsedOptions parsed = parse({});
    ASSERT_TRUE(parsed.options);
    EXPECT_FALSE(parsed.options->com);
    EXPECT_FALSE(parsed.options->native);
    EXPECT_FALSE(parsed.options->wine);
}

TEST(Options, ComAloneMakesTheNativeLink) {
    const ParsedOptions parsed = parse({"--com", "7"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->com, 7);
    EXPECT_TRUE(parsed.options->native);
    EXPECT_FALSE(parsed.options->wine);
}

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
    const ParsedOptions parsed = parse({"--exit-on-close", "--raw", "--path-file", "/tmp/p",
                                        "--wav=/tmp/a.wav", "--instant", "--buffer", "64"});
    ASSERT_TRUE(parsed.options);
    EXPECT_TRUE(parsed.options->exitOnClose);
    EXPECT_TRUE(parsed.options->raw);
    EXPECT_EQ(parsed.options->pathFile, "/tmp/p");
    EXPECT_EQ(parsed.options->wavFile, "/tmp/a.wav");
    EXPECT_TRUE(parsed.options->instant);
    EXPECT_EQ(parsed.options->bufferCapacity, 64u);
    EXPECT_TRUE(parse({"--help"}).options->help);
    EXPECT_TRUE(parse({"--version"}).options->version);
}

TEST(Options, ByDefaultTheLinesPaceAndABufferOf128Characters) {
    const ParsedOptions parsed = parse({});
    ASSERT_TRUE(parsed.options);
    EXPECT_FALSE(parsed.options->instant);
    EXPECT_EQ(parsed.options->bufferCapacity, 128u);
}

TEST(Options, MistakesAreNamed) {
    EXPECT_EQ(parse({"--com", "0"}).error, "--com takes a port number from 1 to 256, not 0");
    EXPECT_EQ(parse({"--com", "257"}).error, "--com takes a port number from 1 to 256, not 257");
    EXPECT_EQ(parse({"--com", "COM3"}).error, "--com takes a port number from 1 to 256, not COM3");
    EXPECT_EQ(parse({"--com"}).error, "--com needs a value");
    EXPECT_EQ(parse({"--wav="}).error, "--wav needs a value");
    EXPECT_EQ(parse({"--raw=1"}).error, "--raw takes no value");
    EXPECT_EQ(parse({"--fast"}).error, "unknown argument: --fast");
    EXPECT_EQ(parse({"--buffer=0"}).error,
              "--buffer takes a number of characters from 1 to 1000000, not 0");
    EXPECT_EQ(parse({"--buffer", "1000001"}).error,
              "--buffer takes a number of characters from 1 to 1000000, not 1000001");
    EXPECT_EQ(parse({"--instant=yes"}).error, "--instant takes no value");
    EXPECT_FALSE(parse({"--wine"}).options);
    EXPECT_FALSE(parse({"--native"}).options);
}

TEST(Options, TheHelpDocumentsEveryOption) {
    for (std::string_view option :
         {"--com N", "--wine", "--native", "--instant", "--buffer N", "--exit-on-close",
          "--path-file FILE", "--wav FILE", "--raw", "--version", "--help", "WINEPREFIX",
          ".config/pelorin-touch/ports/", "wineserver -k", "as COMn", "COMn.owner"}) {
        EXPECT_NE(UsageText.find(option), std::string_view::npos) << option;
    }
    EXPECT_EQ(UsageText.find("COMN"), std::string_view::npos) << "the port is COMn";
}

}  // namespace
}  // namespace pelorin::keyersim
