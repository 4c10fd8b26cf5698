// The window's title: the words between its parentheses for each way that the keyer's session
// stands, and the title around them.

#include "app/link_title.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "text/utf8.h"

namespace pelorin {
namespace {

// One row of the table. The label becomes part of the test's name through the lambda that ends the
// instantiation, so each must be unique and hold only letters and digits, or GoogleTest rejects
// the name.
struct TitleCase {
    const char* label;
    LinkStanding standing;
    // The words expected between the parentheses, without the program's name around them.
    std::u16string text;
};

// GoogleTest finds this by argument-dependent lookup and shows the label for a failed row, where
// it would otherwise dump the struct's bytes.
void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.label; }

class TitlePortText : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitlePortText, SaysHowTheLinkStands) {
    // Both sides go through UTF-8, so a mismatch is reported as readable text and not as UTF-16
    // code units.
    EXPECT_EQ(encodeUtf8(titlePortText(GetParam().standing)), encodeUtf8(GetParam().text));
}

// The rows for an open port leave the refusal at its default, since only a port that did not open
// has a verdict. The names passed in are literals, which outlive the rows that GoogleTest keeps
// until the tests run.
constexpr LinkStanding open(std::u16string_view portName, KeyerLinkState keyer) {
    return {.state = SessionState::Open, .portName = portName, .keyer = keyer};
}

// While the port is open, only NotAnswering adds words; AwaitingAnswer still shows the bare name.
// The last row has an empty port name, so NoDevice gives the general text, while the same verdict
// with the name COM7 gives "COM7: nicht vorhanden" in the table below.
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
                   .keyer = KeyerLinkState::NoConnection,
                   .refusal = OpenVerdict::NoDevice},
                  u"COM-Port nicht gefunden"}),
    [](const auto& info) { return std::string(info.param.label); });

// A pinned port that has not opened: the title says why, for each verdict of an open.
struct RefusalCase {
    OpenVerdict verdict;
    std::u16string text;  // after "COM7"
};

class PinnedPortTitle : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PinnedPortTitle, SaysWhyThePortDoesNotOpen) {
    // Only the verdict varies from row to row, so a different title can come from nothing else.
    const LinkStanding standing{.state = SessionState::NotOpened,
                                .portName = u"COM7",
                                .keyer = KeyerLinkState::NoConnection,
                                .refusal = GetParam().verdict};
    // The rows have neither labels nor a printer, so the verdict's number is added to the message
    // to tell which one failed.
    EXPECT_EQ(encodeUtf8(titlePortText(standing)), encodeUtf8(GetParam().text))
        << static_cast<int>(GetParam().verdict);
}

// Several verdicts share one wording, and those with the general text lose the port's name too. A
// new verdict needs a row here, as nothing checks that the list is complete.
INSTANTIATE_TEST_SUITE_P(
    EveryVerdict, PinnedPortTitle,
    ::testing::Values(RefusalCase{OpenVerdict::PermissionDenied, u"COM7: kein Zugriff"},
                      RefusalCase{OpenVerdict::HeldByAnotherProgram, u"COM7: belegt"},
                      RefusalCase{OpenVerdict::ControllingTerminal, u"COM7: belegt"},
                      RefusalCase{OpenVerdict::Locked, u"COM7: belegt"},
                      RefusalCase{OpenVerdict::NoDevice, u"COM7: nicht vorhanden"},
                      RefusalCase{OpenVerdict::Missing, u"COM7: nicht vorhanden"},
                      RefusalCase{OpenVerdict::LeftByEndedOwner, u"COM7: nicht vorhanden"},
                      // The reasons that a few words would not make plain keep the old title.
                      RefusalCase{OpenVerdict::NotTold, u"COM-Port nicht gefunden"},
                      RefusalCase{OpenVerdict::NotATerminal, u"COM-Port nicht gefunden"},
                      RefusalCase{OpenVerdict::StandsForAnotherTerminal,
                                  u"COM-Port nicht gefunden"},
                      RefusalCase{OpenVerdict::PseudoTerminalMaster, u"COM-Port nicht gefunden"},
                      RefusalCase{OpenVerdict::Console, u"COM-Port nicht gefunden"},
                      RefusalCase{OpenVerdict::UncheckedPseudoTerminal, u"COM-Port nicht gefunden"},
                      RefusalCase{OpenVerdict::LineSettingsRefused, u"COM-Port nicht gefunden"},
                      RefusalCase{OpenVerdict::SystemError, u"COM-Port nicht gefunden"}));

// A plain TEST may share the fixture's name, because the parameterized tests are registered with
// the prefix "EveryVerdict/". The path stays whole, and the reason follows it just as it follows
// COM7.
TEST(PinnedPortTitle, NamesADevicePathAsItIsNamed) {
    EXPECT_EQ(encodeUtf8(titlePortText({.state = SessionState::NotOpened,
                                        .portName = u"/dev/ttyUSB0",
                                        .keyer = KeyerLinkState::NoConnection,
                                        .refusal = OpenVerdict::PermissionDenied})),
              "/dev/ttyUSB0: kein Zugriff");
}

// windowTitle puts the same frame around a port's name and around an error text.
TEST(WindowTitle, NamesThePortBetweenParentheses) {
    EXPECT_TRUE(windowTitle(u"COM3") == u"Pelorin-Tastatur (COM3)");
    EXPECT_TRUE(windowTitle(u"COM-Port nicht gefunden") ==
                u"Pelorin-Tastatur (COM-Port nicht gefunden)");
}

// Pins the constant itself, apart from the titles above that spell out the same words.
TEST(PortNames, TheNotFoundTextIsGerman) { EXPECT_EQ(PortNotFound, u"COM-Port nicht gefunden"); }

}  // namespace
}  // namespace pelorin
