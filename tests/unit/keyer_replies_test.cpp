// What each byte that the keyer sends back means, over the whole byte range.

#include "keyer/keyer_replies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

// One row covers a run of bytes that must all give the same reply, so two status bytes whose flags
// differ need separate rows.
struct ReplyCase {
    unsigned first;  // the range of bytes, both ends included
    unsigned last;
    // A row that names only the kind leaves the three flags at their defaults.
    KeyerReply reply;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter,
// so a failure shows its range in hex.
void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << std::hex << "0x" << c.first << "..0x" << c.last;
}

class KeyerReplyOf : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(KeyerReplyOf, TellsTheKindAndTheStatusBits) {
    // The counter is wider than a byte on purpose: a std::uint8_t would wrap from 0xFF to 0 and
    // the row that ends at 0xFF would never finish.
    for (unsigned value = GetParam().first; value <= GetParam().last; ++value) {
        EXPECT_EQ(keyerReplyOf(static_cast<std::uint8_t>(value)), GetParam().reply)
            << std::hex << "0x" << value;
    }
}

// The arguments follow the status byte's bits 0, 1 and 2. For 0xC5 the low bits are 101, which
// gives status(true, false, true).
constexpr KeyerReply status(bool stopSending, bool breakIn, bool keying) {
    return {.kind = KeyerReplyKind::Status,
            .stopSending = stopSending,
            .breakIn = breakIn,
            .keying = keying};
}

// Every byte, in ranges; a status byte's bits 3 and 4 say nothing that the program uses.
INSTANTIATE_TEST_SUITE_P(EveryByte, KeyerReplyOf,
                         ::testing::Values(ReplyCase{0x00, 0x7F, {.kind = KeyerReplyKind::Answer}},
                                           ReplyCase{
                                               0x80, 0xBF, {.kind = KeyerReplyKind::SpeedKnob}},
                                           ReplyCase{0xC0, 0xC0, status(false, false, false)},
                                           ReplyCase{0xC1, 0xC1, status(true, false, false)},
                                           ReplyCase{0xC2, 0xC2, status(false, true, false)},
                                           ReplyCase{0xC3, 0xC3, status(true, true, false)},
                                           ReplyCase{0xC4, 0xC4, status(false, false, true)},
                                           ReplyCase{0xC5, 0xC5, status(true, false, true)},
                                           ReplyCase{0xC7, 0xC7, status(true, true, true)},
                                           ReplyCase{0xC8, 0xC8, status(false, false, false)},
                                           ReplyCase{0xD0, 0xD0, status(false, false, false)},
                                           ReplyCase{0xDD, 0xDD, status(true, false, true)},
                                           ReplyCase{0xE0, 0xFF, {.kind = KeyerReplyKind::Other}}));

// Bytes written at 0 and carried one a millisecond from then; a window of 3 ms.
struct EchoCase {
    const char* name;
    std::vector<std::uint8_t> written;
    // A pair with no bytes is a read that brought nothing, yet it still moves the time on through
    // readDone.
    std::vector<std::pair<int, std::vector<std::uint8_t>>> reads;  // at ms: the bytes read
    // Needs as many entries as all the reads have bytes together, because the vectors are compared
    // whole.
    std::vector<bool> echoes;                                      // for each byte read, in order
};

void PrintTo(const EchoCase& c, std::ostream* out) { *out << c.name; }

class WrittenEchoesOf : public ::testing::TestWithParam<EchoCase> {};

TEST_P(WrittenEchoesOf, TellTheEchoFromTheKeyer) {
    const TimePoint start{};
    WrittenEchoes echoes(std::chrono::milliseconds(3));
    echoes.clear(start);
    echoes.wrote(GetParam().written, start, std::chrono::milliseconds(1));
    std::vector<bool> told;
    for (const auto& [ms, bytes] : GetParam().reads) {
        // Asking uses up what was written: with 0x51 written once and read twice, the first is an
        // echo and the second is not. A match also passes over earlier bytes, so after 0x02 the
        // 0x00 written before it no longer counts.
        for (const std::uint8_t byte : bytes) told.push_back(echoes.isEcho(byte));
        // The read's time is given only after its bytes are judged, so a late read is measured by
        // the one before it. A byte carried at 1 ms stays expected until 4 ms: an empty read at 3
        // ms keeps it for a read at 50 ms, while one at 5 ms drops it.
        echoes.readDone(start + std::chrono::milliseconds(ms));
    }
    EXPECT_EQ(told, GetParam().echoes);
}

const EchoCase EchoCases[] = {
    {"AnEchoAtOnceBeforeTheLineCarriedIt", {0x00, 0x02}, {{0, {0x00, 0x02}}}, {true, true}},
    {"EachByteWrittenExcusesOneByteRead", {0x51}, {{1, {0x51, 0x51}}}, {true, false}},
    {"AnEchoComesInOrderSoAByteWrittenEarlierIsNoLongerExpected",
     {0x00, 0x02},
     {{1, {0x02, 0x00}}},
     {true, false}},
    {"ReadLateAfterAReadInsideTheWindowItIsStillAnEcho", {0x17}, {{3, {}}, {50, {0x17}}}, {true}},
    {"AfterAReadBeyondTheWindowTheSameByteIsTheKeyers", {0x17}, {{5, {}}, {6, {0x17}}}, {false}},
    {"AByteNeverWrittenIsTheKeyers", {0x00, 0x02}, {{0, {0x17, 0xC4}}}, {false, false}},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bytes, WrittenEchoesOf, ::testing::ValuesIn(EchoCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelorin
