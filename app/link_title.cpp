/*
 * Turns the link's standing into the German words of the window title: a refusal verdict is mapped
 * to its words, these are joined to the port's name, and the result is set between prefix and
 * closing parenthesis.
 */
#include "app/link_title.h"

namespace pelorin {

std::optional<std::u16string_view> refusalWords(OpenVerdict verdict) {
    switch (verdict) {
    case OpenVerdict::PermissionDenied: return NoAccessText;
    case OpenVerdict::HeldByAnotherProgram:
    case OpenVerdict::ControllingTerminal:
    case OpenVerdict::Locked: return BusyText;
    case OpenVerdict::NoDevice:
    case OpenVerdict::Missing:
    // A link whose owner has ended leads to no keyer's line any more.
    case OpenVerdict::LeftByEndedOwner: return AbsentText;
    // A verdict without a case of its own ends here, and titlePortText then leaves out the port's
    // name as well.
    default: return std::nullopt;
    }
}

std::u16string titlePortText(const LinkStanding& standing) {
    std::u16string text(standing.portName);
    if (standing.state == SessionState::NotOpened) {
        const std::optional<std::u16string_view> words = refusalWords(standing.refusal);
        // Past this line both parts exist: "COM3" with Missing gives "COM3: nicht vorhanden".
        if (text.empty() || !words) return std::u16string{PortNotFound};
        return text + u": " + std::u16string(*words);
    }
    // Returns before the keyer's state is looked at, so a lost line never also reads as a keyer
    // that does not answer.
    if (standing.state == SessionState::Disconnected) return text += DisconnectedText;
    if (standing.keyer == KeyerLinkState::NotAnswering) text += KeyerNotAnsweringText;
    return text;
}

std::u16string windowTitle(std::u16string_view portText) {
    std::u16string title(TitlePrefix);
    title += portText;
    title += u")";
    return title;
}

}  // namespace pelorin
