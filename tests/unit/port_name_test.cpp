// The names of the ports and the device paths formed from them (ports/port_name.cpp).

#include "ports/port_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelorin {
namespace {

TEST(PortNames, AreComFollowedByTheNumberWithoutLeadingZeros) {
    EXPECT_EQ(portNameFor(1), u"COM1");
    EXPECT_EQ(portNameFor(9), u"COM9");
    EXPECT_EQ(portNameFor(10), u"COM10");
    EXPECT_EQ(portNameFor(256), u"COM256");
}

TEST(PortNumbers, AreReadFromTheDevicePathsThatTheLinkForms) {
    // Each change in the number of digits (9 to 10, 99 to 100) and both ends of the range make the
    // round trip.
    for (int n : {1, 9, 10, 99, 100, 255, 256}) {
        EXPECT_EQ(portNumberOfDevicePath(devicePathFor(portNameFor(n))), n);
    }
    // Paths close to the form, such as number 0, zeros in front, 257 or a trailing space, give no
    // number at all; a part that matches is not enough.
    for (const std::u16string path :
         {u"", u"COM5", u"\\\\.\\COM0", u"\\\\.\\COM007", u"\\\\.\\COM257", u"\\\\.\\COM5 ",
          u"\\\\.\\com5", u"\\\\.\\COM", u"\\\\?\\COM5", u"\\\\.\\COM-Port nicht gefunden"}) {
        EXPECT_EQ(portNumberOfDevicePath(path), std::nullopt)
            << std::string(path.begin(), path.end());
    }
}

}  // namespace
}  // namespace pelorin
