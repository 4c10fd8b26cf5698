#include "keyer/pinned_port.h"

#include "keyer/keyer_link.h"
#include "keyer/port_device_map.h"

namespace pelorin {
namespace {

char16_t upperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

}  // namespace

std::optional<PinnedPort> pinnedPortFor(std::u16string_view argument, PinnedPortForms forms) {
    if (forms == PinnedPortForms::ComNamesAndDevicePaths && argument.starts_with(u'/')) {
        return PinnedPort{std::u16string{argument}, std::u16string{argument}};
    }
    std::u16string name{argument};
    for (std::size_t i = 0; i < name.size() && i < 3; ++i) name[i] = upperAscii(name[i]);
    const std::optional<int> number = portNumberOfName(name);
    if (!number) return std::nullopt;
    std::u16string portName = portNameFor(*number);
    std::u16string devicePath = devicePathFor(portName);
    return PinnedPort{std::move(portName), std::move(devicePath)};
}

}  // namespace pelorin
