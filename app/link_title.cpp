#include "app/link_title.h"

#include "keyer/keyer_link.h"

namespace pelorin {

std::u16string titlePortText(const LinkStanding& standing) {
    if (standing.state == SessionState::NotOpened) return std::u16string{PortNotFound};
    std::u16string text(standing.portName);
    if (standing.state == SessionState::Disconnected) return text += DisconnectedText;
    if (standing.keyer == KeyerLinkState::NotAnswering) text += KeyerNotAnsweringText;
    return text;
}

}  // namespace pelorin
