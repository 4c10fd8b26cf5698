#pragma once

// The window's title, every word of it: "Pelorin-Tastatur (", then the words between the
// parentheses, from how the keyer's session stands: the port's name, and whether the keyer
// answers or the line has gone; for a pinned port that has not opened, why; where no port was
// found, PortNotFound.

#include <optional>
#include <string>
#include <string_view>

#include "app/session_state.h"
#include "keyer/keyer_link_state.h"
#include "ports/open_outcome.h"

namespace pelorin {

// The title up to the words between its parentheses; another instance's window is found by it.
inline constexpr std::u16string_view TitlePrefix = u"Pelorin-Tastatur (";
// The title's words where no port opened and there is no name or no reason to tell.
inline constexpr std::u16string_view PortNotFound = u"COM-Port nicht gefunden";
// The title's text for a keyer that never answered host open, after the port's name.
inline constexpr std::u16string_view KeyerNotAnsweringText = u", Keyer antwortet nicht";
// The title's text for a port whose line has gone away, after the port's name.
inline constexpr std::u16string_view DisconnectedText = u" getrennt";
// Why a pinned port does not open, after its name and ": ".
inline constexpr std::u16string_view NoAccessText = u"kein Zugriff";
inline constexpr std::u16string_view BusyText = u"belegt";
inline constexpr std::u16string_view AbsentText = u"nicht vorhanden";

// What the title is made from.
struct LinkStanding {
    SessionState state = SessionState::NotOpened;
    // The port's PortName; empty while NotOpened without a port (the probe found none).
    std::u16string_view portName;
    KeyerLinkState keyer = KeyerLinkState::NoConnection;  // Open: whether the keyer answers
    OpenVerdict refusal = OpenVerdict::NotTold;  // NotOpened: why the port's latest open failed
};

// The few words for why a port does not open: no access, held by another program (or a lock,
// or another process's terminal), or not there. Nothing for any other reason.
std::optional<std::u16string_view> refusalWords(OpenVerdict verdict);

// The words between the title's parentheses, and the one source of the link's state in words.
// While no port has opened: the pinned port's name and why it does not open, or PortNotFound
// where the probe found none or the reason has no words. Once one has: the port's name, with
// the keyer that does not answer or the line that has gone.
std::u16string titlePortText(const LinkStanding& standing);

// TitlePrefix + the words between the parentheses + ")".
std::u16string windowTitle(std::u16string_view portText);

}  // namespace pelorin
