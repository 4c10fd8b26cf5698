// The words between the title's parentheses for each way that the keyer's session stands.

#include "app/link_title.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "text/utf8.h"

namespace pelorin {
namespace {

struct TitleCase {
    const char* label;
    LinkStanding standing;
    std::u16string text;
};

void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.label; }

class TitlePortText : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitlePortText, SaysHowTheLinkStands) {
    EXPECT_EQ(encodeUtf8(titlePortText(GetParam().standing)), encodeUtf8(GetParam().text));
}

constexpr LinkStanding open(std::u16string_view portName, KeyerLinkState keyer) {
    return {.state = SessionState::Open, .portName = portName, .keyer = keyer};
}

INSTANTIATE_TEST_SUITE_P(
    EveryState, TitlePortText,
    ::testing::Values(
        TitleCase{"Talking", open(u"COM3", KeyerLinkState::Talking), u"COM3"},
        TitleCase{"AwaitingAnswer", open(u"COM3", KeyerLinkState::AwaitingAnswer), u"COM3"},
        TitleCase{"NotAnswering", open(u"COM3", KeyerLinkState::NotAnswering),
                  u"COM3, Keyer antwortet nicht"},
        TitleCase{"PathNotAnswering", open(u"/dev/ttyUSB0", KeyerLinkState::NotAnswering),
                  u"/dev/ttyUSB0, Keyer antwortet nicht"},
        // The session's state says that the line is gone, whatever the pump last said.
        TitleCase{"Disconnected",
                  {.state = SessionState::Disconnected,
                   .portName = u"COM3",
                   .keyer = KeyerLinkState::NotAnswering},
                  u"COM3 getrennt"},
        TitleCase{"DisconnectedFromTheStart",
                  {.state = SessionState::Disconnected,
                   .portName = u"COM3",
                   .keyer = KeyerLinkState::NoConnection},
                  u"COM3 getrennt"},
        TitleCase{"ProbeFoundNone",
                  {.state = SessionState::NotOpened,
                   .portName = u"",
                   .keyer = KeyerLinkState::NoConnection},
                  u"COM-Port nicht gefunden"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pelorin
