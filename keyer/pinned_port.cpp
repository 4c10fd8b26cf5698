/*
 * Resolves a command line argument to a port: a device path is tried first where the forms allow
 * it, then a COM name.
 */
#include "keyer/pinned_port.h"

#include "ports/port_name.h"

namespace pelorin {
namespace {

char16_t upperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

// The path as the title shows it: a control character (a line end, say) as "?".
std::u16string shownPath(std::u16string_view path) {
    std::u16string shown{path};
    for (char16_t& c : shown) {
        if (c < u' ' || c == u'\x7F') c = u'?';
    }
    return shown;
}

}  // namespace

std::optional<PinnedPort> pinnedPortFor(std::u16string_view argument, PinnedPortForms forms) {
    if (forms == PinnedPortForms::ComNamesAndDevicePaths && argument.starts_with(u'/')) {
        // Only the name shown is cleaned; the path to open keeps its characters, or it would name
        // another device.
        return PinnedPort{shownPath(argument), std::u16string{argument}};
    }
    std::u16string name{argument};
    // Raises just the "COM" part, so "com3" is looked up as "COM3"; the bound on size covers
    // shorter arguments.
    for (std::size_t i = 0; i < name.size() && i < 3; ++i) name[i] = upperAscii(name[i]);
    const std::optional<int> number = portNumberOfName(name);
    if (!number) return std::nullopt;
    std::u16string portName = portNameFor(*number);
    std::u16string devicePath = devicePathFor(portName);
    return PinnedPort{std::move(portName), std::move(devicePath)};
}

}  // namespace pelorin
