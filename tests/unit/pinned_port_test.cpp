#include "keyer/pinned_port.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace pelorin {
namespace {

constexpr PinnedPortForms Names = PinnedPortForms::ComNames;
constexpr PinnedPortForms Paths = PinnedPortForms::ComNamesAndDevicePaths;

struct PinCase {
    const char* label;
    std::u16string argument;
    PinnedPortForms forms;
    std::optional<PinnedPort> expected;
};

void PrintTo(const PinCase& c, std::ostream* out) { *out << c.label; }

class PinnedPortArgument : public ::testing::TestWithParam<PinCase> {};

TEST_P(PinnedPortArgument, NamesTheTitleAndTheDeviceOrNothing) {
    EXPECT_EQ(pinnedPortFor(GetParam().argument, GetParam().forms), GetParam().expected);
}

const std::u16string ById = u"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

INSTANTIATE_TEST_SUITE_P(
    Arguments, PinnedPortArgument,
    ::testing::Values(PinCase{"Com3", u"COM3", Names, PinnedPort{u"COM3", u"\\\\.\\COM3"}},
                      PinCase{"Com1", u"COM1", Paths, PinnedPort{u"COM1", u"\\\\.\\COM1"}},
                      PinCase{"Com256", u"COM256", Names, PinnedPort{u"COM256", u"\\\\.\\COM256"}},
                      PinCase{"LowerCaseAsWindowsTakesIt", u"com12", Names,
                              PinnedPort{u"COM12", u"\\\\.\\COM12"}},
                      PinCase{"MixedCase", u"cOm7", Paths, PinnedPort{u"COM7", u"\\\\.\\COM7"}},
                      PinCase{"Com0", u"COM0", Names, std::nullopt},
                      PinCase{"Com257", u"COM257", Names, std::nullopt},
                      PinCase{"LeadingZero", u"COM03", Names, std::nullopt},
                      PinCase{"NoNumber", u"COM", Names, std::nullopt},
                      PinCase{"TrailingSpace", u"COM3 ", Names, std::nullopt},
                      PinCase{"Empty", u"", Paths, std::nullopt},
                      PinCase{"AWindowsDevicePath", u"\\\\.\\COM3", Names, std::nullopt},
                      // The path is opened as it is, and the title shows it whole (longer than the
                      // 59 characters of a port name in a Windows device path).
                      PinCase{"ADevicePath", ById, Paths, PinnedPort{ById, ById}},
                      PinCase{"ATerminal", u"/dev/ttyUSB0", Paths,
                              PinnedPort{u"/dev/ttyUSB0", u"/dev/ttyUSB0"}},
                      // A line end would break the title's line, a tab or an escape its text;
                      // the bytes of a path that is no UTF-8 (lone surrogates) stay for the open.
                      PinCase{"APathWithControlCharacters", u"/tmp/new\nline\t\x1B\x7F", Paths,
                              PinnedPort{u"/tmp/new?line???", u"/tmp/new\nline\t\x1B\x7F"}},
                      PinCase{"APathThatIsNoUtf8", u"/tmp/bad\xDCFFname", Paths,
                              PinnedPort{u"/tmp/bad\xDCFFname", u"/tmp/bad\xDCFFname"}},
                      PinCase{"NoDevicePathsOnWindows", u"/dev/ttyUSB0", Names, std::nullopt},
                      PinCase{"ARelativePath", u"ttyUSB0", Paths, std::nullopt},
                      PinCase{"ARelativePathWithAFolder", u"dev/ttyUSB0", Paths, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pelorin
