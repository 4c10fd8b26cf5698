/*
 * Feeds HostModeParser one byte at a time and checks when it reports that it is waiting, a
 * finished command, text or an ignored byte. Host mode is passed in with each byte, so a test
 * chooses it freely without opening the host first. The number of arguments is checked for each
 * command byte from 01 to 1F and for all 256 admin sub-commands. Byte 16 also has a test to
 * itself, because its first argument decides whether a second follows. The last tests pin the
 * wording that describes an unfinished command and names the commands.
 */
#include "tools/keyer-sim/host_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace pelorin::keyersim {
namespace {

using Result = HostModeParser::Result;

bool isWaiting(const Result& result) {
    return std::holds_alternative<HostModeParser::Waiting>(result);
}

// The argument bytes of every command byte 01 to 1F, written out here on their own rather
// than taken from the product's table.
struct CommandCase {
    std::uint8_t code;
    std::size_t arguments;
    // GoogleTest finds this by argument-dependent lookup and prints it for a failing case;
    // std::dec undoes std::hex, which would otherwise stick to the stream.
    friend void PrintTo(const CommandCase& c, std::ostream* out) {
        *out << "command " << std::hex << int{c.code} << std::dec << " with " << c.arguments
             << " arguments";
    }
};

// GoogleTest takes letters, digits and underscores in a case name and wants each one unique, which
// two hex digits of the code give: 0A becomes Command0A.
std::string hexName(std::uint8_t code) {
    char name[16];
    std::snprintf(name, sizeof name, "Command%02X", code);
    return name;
}

class CommandArguments : public ::testing::TestWithParam<CommandCase> {};

// Each argument byte is one that would mean something else on its own (00 begins an admin
// command, 41 is text): a command that has begun takes its bytes whatever they are.
TEST_P(CommandArguments, TakeExactlyTheirArgumentBytes) {
    const CommandCase c = GetParam();
    const std::uint8_t fillers[] = {0x00, 0x41};
    for (std::uint8_t filler : fillers) {
        HostModeParser parser;
        Result result = parser.feed(c.code, true);
        std::vector<std::uint8_t> sent;
        // A parser that finishes too early fails in this loop, and one that wants too many bytes
        // fails at the check after it. For a command without arguments the loop is skipped, as the
        // command byte alone must complete it.
        while (sent.size() < c.arguments) {
            ASSERT_TRUE(isWaiting(result)) << "complete after " << sent.size() << " arguments";
            EXPECT_TRUE(parser.waiting());
            sent.push_back(filler);
            result = parser.feed(filler, true);
        }
        ASSERT_TRUE(std::holds_alternative<Command>(result));
        EXPECT_EQ(std::get<Command>(result), (Command{false, c.code, sent}));
        EXPECT_FALSE(parser.waiting());
        // The next byte is text again.
        EXPECT_TRUE(std::holds_alternative<HostModeParser::Text>(parser.feed('E', true)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommandByte, CommandArguments,
    ::testing::Values(CommandCase{0x01, 1}, CommandCase{0x02, 1}, CommandCase{0x03, 1},
                      CommandCase{0x04, 2}, CommandCase{0x05, 3}, CommandCase{0x06, 1},
                      CommandCase{0x07, 0}, CommandCase{0x08, 0}, CommandCase{0x09, 1},
                      CommandCase{0x0A, 0}, CommandCase{0x0B, 1}, CommandCase{0x0C, 1},
                      CommandCase{0x0D, 1}, CommandCase{0x0E, 1}, CommandCase{0x0F, 15},
                      CommandCase{0x10, 1}, CommandCase{0x11, 1}, CommandCase{0x12, 1},
                      CommandCase{0x13, 0}, CommandCase{0x14, 1}, CommandCase{0x15, 0},
                      // 16 00 (its value 0 takes nothing more; 1 to 3 are cases of their own)
                      CommandCase{0x16, 1}, CommandCase{0x17, 1}, CommandCase{0x18, 1},
                      CommandCase{0x19, 1}, CommandCase{0x1A, 1}, CommandCase{0x1B, 2},
                      CommandCase{0x1C, 1}, CommandCase{0x1D, 1}, CommandCase{0x1E, 0},
                      CommandCase{0x1F, 0}),
    [](const auto& info) { return hexName(info.param.code); });

TEST(BufferPointer, TakesOneMoreByteForItsValuesOneToThree) {
    for (int value = 0; value <= 0xFF; ++value) {
        const auto first = static_cast<std::uint8_t>(value);
        HostModeParser parser;
        EXPECT_TRUE(isWaiting(parser.feed(0x16, true)));
        const Result afterValue = parser.feed(first, true);
        // 16 02 still waits and 16 02 07 is complete, with both bytes kept as arguments; 16 00 and
        // 16 04 are complete at two bytes.
        if (value >= 1 && value <= 3) {
            ASSERT_TRUE(isWaiting(afterValue)) << value;
            EXPECT_EQ(std::get<Command>(parser.feed(0x07, true)),
                      (Command{false, 0x16, {first, 0x07}}));
        } else {
            EXPECT_EQ(std::get<Command>(afterValue), (Command{false, 0x16, {first}})) << value;
        }
    }
}

// Arguments counted after the 00 and the sub-command byte, so 00 0D is a sequence of 258 bytes in
// all. Sub-commands without a case here take none.
std::size_t expectedAdminArguments(int subCommand) {
    switch (subCommand) {
    case 0x00:
    case 0x04:
    case 0x0E:
    case 0x0F: return 1;
    case 0x0D: return 256;
    default: return 0;
    }
}

TEST(AdminCommands, EverySubCommandTakesItsArgumentsInAndOutOfHostMode) {
    for (bool hostMode : {false, true}) {
        for (int sub = 0; sub <= 0xFF; ++sub) {
            const auto subCommand = static_cast<std::uint8_t>(sub);
            HostModeParser parser;
            EXPECT_TRUE(isWaiting(parser.feed(0x00, hostMode)));
            Result result = parser.feed(subCommand, hostMode);
            std::vector<std::uint8_t> sent;
            while (sent.size() < expectedAdminArguments(sub)) {
                ASSERT_TRUE(isWaiting(result)) << sub << " complete after " << sent.size();
                // 02 would begin a speed command in host mode and be ignored outside it; here it
                // must be taken as an argument in both.
                sent.push_back(0x02);
                result = parser.feed(0x02, hostMode);
            }
            ASSERT_TRUE(std::holds_alternative<Command>(result)) << sub;
            EXPECT_EQ(std::get<Command>(result), (Command{true, subCommand, sent})) << sub;
        }
    }
}

// Starts at 1, since 00 is the one byte that begins a command here.
TEST(OutsideHostMode, EveryByteButTheAdminCommandIsIgnored) {
    for (int value = 1; value <= 0xFF; ++value) {
        HostModeParser parser;
        const Result result = parser.feed(static_cast<std::uint8_t>(value), false);
        ASSERT_TRUE(std::holds_alternative<HostModeParser::Ignored>(result)) << value;
        EXPECT_EQ(std::get<HostModeParser::Ignored>(result).byte, value);
        EXPECT_FALSE(parser.waiting());
    }
}

TEST(InHostMode, BytesFromSpaceUpAreText) {
    for (int value = 0x20; value <= 0xFF; ++value) {
        HostModeParser parser;
        const Result result = parser.feed(static_cast<std::uint8_t>(value), true);
        ASSERT_TRUE(std::holds_alternative<HostModeParser::Text>(result)) << value;
    }
}

TEST(DescribeWaiting, NamesTheCommandAndWhatIsMissing) {
    HostModeParser parser;
    EXPECT_EQ(parser.describeWaiting(), "");
    // The same parser moves on through both stages of one command: the text first asks for the
    // sub-command and, once that is known, counts the argument bytes.
    parser.feed(0x00, false);
    EXPECT_EQ(parser.describeWaiting(), "00 (admin) waiting for its sub-command");
    parser.feed(0x0D, false);
    EXPECT_EQ(parser.describeWaiting(), "00 0D (load EEPROM) waiting for 256 more bytes");
    HostModeParser speed;
    speed.feed(0x02, true);
    EXPECT_EQ(speed.describeWaiting(), "02 (speed) waiting for 1 more byte");
    HostModeParser unnamed;
    unnamed.feed(0x00, true);
    EXPECT_EQ(unnamed.describeWaiting(), "00 (admin) waiting for its sub-command");
    // 33 takes no arguments, so the command ends with it.
    unnamed.feed(0x33, true);
    EXPECT_FALSE(unnamed.waiting());
}

TEST(CommandNames, EveryCommandByteHasOne) {
    for (int code = 1; code < 0x20; ++code) {
        EXPECT_FALSE(commandName(static_cast<std::uint8_t>(code)).empty()) << code;
    }
    EXPECT_EQ(commandName(0x0A), "clear buffer");
    EXPECT_EQ(adminCommandName(0x02), "host open");
    EXPECT_EQ(adminCommandName(0x03), "host close");
    EXPECT_EQ(adminCommandName(0x0A), "set mode 1");
    EXPECT_EQ(adminCommandName(0x0B), "set mode 2");
    EXPECT_EQ(adminCommandName(0x0F), "load extension mode");
    // An admin code without a name gives an empty string, unlike the bytes 01 to 1F, which must
    // all have one.
    EXPECT_EQ(adminCommandName(0x40), "");
}

}  // namespace
}  // namespace pelorin::keyersim
