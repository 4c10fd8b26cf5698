/*
 * Checks the lookup from a 64-bit code to the bytes for the keyer. findKeyerCommand has to match
 * the whole code and give nothing for other numbers, so the tests try neighbours, gaps and values
 * that would become valid if they were shortened. The expected bytes are written out by hand,
 * apart from the table, so a changed row makes a case fail.
 */
#include "keyer/keyer_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using ::testing::ElementsAreArray;

using Bytes = std::vector<std::uint8_t>;

struct CommandCase {
    const char* label;
    std::int64_t code;
    Bytes bytes;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.label; }

class KeyerCommandBytes : public ::testing::TestWithParam<CommandCase> {};

TEST_P(KeyerCommandBytes, AreTheTablesBytesInOrder) {
    const std::optional<KeyerCommandEntry> entry = findKeyerCommand(GetParam().code);
    // Fatal, because the next check reads the entry, and an empty optional has none.
    ASSERT_TRUE(entry);
    EXPECT_THAT(entry->bytes(), ElementsAreArray(GetParam().bytes));
}

// Every row of the command table.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, KeyerCommandBytes,
    ::testing::Values(
        CommandCase{"ClearBuffer", 0, {0x0A}}, CommandCase{"HostOpen", 1, {0x00, 0x02}},
        CommandCase{"HostClose", 2, {0x00, 0x03}}, CommandCase{"SetMode", 3, {0x0E, 0x12}},
        CommandCase{"SetPinConfig", 4, {0x09, 0x0C}}, CommandCase{"Speed8", 8, {0x02, 0x08}},
        CommandCase{"Speed10", 10, {0x02, 0x0A}}, CommandCase{"Speed12", 12, {0x02, 0x0C}},
        CommandCase{"Speed14", 14, {0x02, 0x0E}}, CommandCase{"Speed16", 16, {0x02, 0x10}},
        CommandCase{"Speed18", 18, {0x02, 0x12}}, CommandCase{"Speed20", 20, {0x02, 0x14}},
        CommandCase{"Speed22", 22, {0x02, 0x16}}, CommandCase{"Speed24", 24, {0x02, 0x18}},
        CommandCase{"Speed26", 26, {0x02, 0x1A}}, CommandCase{"Speed28", 28, {0x02, 0x1C}},
        CommandCase{"Speed30", 30, {0x02, 0x1E}}),
    [](const auto& info) { return std::string(info.param.label); });

class CodesSelectingNothing : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(CodesSelectingNothing, FindNoCommand) {
    EXPECT_FALSE(findKeyerCommand(GetParam()).has_value());
}

// The small codes lie beside valid ones: 5 to 7 between the fixed commands and the first speed, 9
// and 29 between speeds, 31 and 32 above the last. Cut down to a byte, 264 would become 8 and
// select a speed.
INSTANTIATE_TEST_SUITE_P(
    Codes, CodesSelectingNothing,
    ::testing::Values(-2, 5, 6, 7, 9, 29, 31, 32,
                      // Never cut down to a byte or an int: 264 = 0x108, 2^32 + 8.
                      std::int64_t{-1}, std::int64_t{264}, std::int64_t{4294967304},
                      std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max()),
    [](const auto& info) {
        const std::int64_t code = info.param;
        // The magnitude is taken in unsigned arithmetic, because negating the int64_t minimum
        // would overflow. For -1 the cast gives 2^64 - 1, and 0 minus that wraps round to 1, so
        // the name becomes Minus1.
        const std::uint64_t magnitude = code < 0 ? 0 - static_cast<std::uint64_t>(code)
                                                 : static_cast<std::uint64_t>(code);
        return (code < 0 ? "Minus" : "Code") + std::to_string(magnitude);
    });

TEST(KeyerCommandTable, HoldsFiveFixedCommandsAndTwelveSpeedsInAscendingCodeOrder) {
    std::vector<std::int64_t> codes;
    for (const KeyerCommandEntry& entry : KeyerCommandTable) codes.push_back(entry.code);
    // Five fixed codes and the even speeds from 8 to 30 make 17 entries.
    EXPECT_THAT(codes, ElementsAreArray(std::vector<std::int64_t>{0, 1, 2, 3, 4, 8, 10, 12, 14, 16,
                                                                  18, 20, 22, 24, 26, 28, 30}));

    EXPECT_EQ(findKeyerCommand(0)->command, KeyerCommand::ClearBuffer);
    EXPECT_EQ(findKeyerCommand(1)->command, KeyerCommand::HostOpen);
    EXPECT_EQ(findKeyerCommand(2)->command, KeyerCommand::HostClose);
    EXPECT_EQ(findKeyerCommand(3)->command, KeyerCommand::SetMode);
    EXPECT_EQ(findKeyerCommand(4)->command, KeyerCommand::SetPinConfig);
    // A speed is its own code: 14 finds SetSpeed with the bytes 02 0E. The twelve speeds share one
    // command and differ in the second byte.
    for (std::int64_t speed = 8; speed <= 30; speed += 2) {
        EXPECT_EQ(findKeyerCommand(speed)->command, KeyerCommand::SetSpeed) << speed;
    }
}

TEST(KeyerCommandTable, NamesItsCodes) {
    // These constants must agree with the codes in the table, since a lookup by name goes through
    // the number.
    EXPECT_EQ(keyer_code::ClearBuffer, 0);
    EXPECT_EQ(keyer_code::HostOpen, 1);
    EXPECT_EQ(keyer_code::HostClose, 2);
    EXPECT_EQ(keyer_code::SetMode, 3);
    EXPECT_EQ(keyer_code::SetPinConfig, 4);
    EXPECT_EQ(keyer_code::StartupSpeed, 12);
}

}  // namespace
}  // namespace pelorin
