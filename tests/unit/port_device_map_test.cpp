/*
 * Checks how COM numbers are shared out between links named COMn and the serial devices of a
 * folder. Links claim the numbers in their names first, and the devices then fill the free numbers
 * in order. The table tests build a PortDeviceMap from made-up listings, ask it for every number
 * in the range and compare the whole result, so a number too many fails just like a missing one. A
 * second table calls relink on a finished map to show that the devices' numbers stay fixed while
 * the links change. The single tests cover the end of the range, devices known by their target,
 * and lookup by path.
 */
#include "ports/port_device_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ports/port_name.h"

namespace pelorin {

// Found by argument-dependent lookup, so beside PortDevice.
void PrintTo(const PortDevice& d, std::ostream* out) {
    *out << d.path << " (source " << static_cast<int>(d.source) << ")";
}

namespace {

using Mapping = std::map<int, std::string>;

// Every port number that has a device, with the path to open.
Mapping mappingOf(const PortDeviceMap& map) {
    Mapping found;
    // Both ends belong to the range. A number without a device gets no entry, so gaps count in the
    // comparison.
    for (int n = FirstPortNumber; n <= LastPortNumber; ++n) {
        if (std::optional<std::string> device = map.deviceFor(n)) found[n] = *device;
    }
    return found;
}

// The target is where the link finally leads, and an empty one means that it leads nowhere. The
// map compares it with the targets of the device entries to see that both are the same device.
PortLink link(const std::string& name, const std::string& target) {
    return {name, "/home/op/.config/pelorin-touch/ports/" + name, target};
}

// What the map must answer for a link: the link's own path, not its target. For link("COM1",
// "/dev/pts/4") that is the path ending in ports/COM1.
std::string linkPath(const std::string& name) {
    return "/home/op/.config/pelorin-touch/ports/" + name;
}

// The entries of /dev, each its own device.
DeviceListing dev(const std::vector<std::string>& names) {
    DeviceListing listing{"/dev", {}};
    // Each entry is its own target, so a link to "/dev/ttyUSB0" matches the entry ttyUSB0.
    for (const std::string& name : names) listing.entries.push_back({name, "/dev/" + name});
    return listing;
}

struct MappingCase {
    const char* label;
    std::vector<PortLink> links;
    std::vector<std::string> devices;  // entries of /dev
    // The complete mapping; a number left out here must have no device.
    Mapping expected;
};

void PrintTo(const MappingCase& c, std::ostream* out) { *out << c.label; }

class PortDeviceMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(PortDeviceMapping, GivesEachPortNumberItsDevice) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(mappingOf(PortDeviceMap(c.links, dev(c.devices))), c.expected);
}

// The families come in the order ttyUSB, ttyACM, ttyS, and within one the number counts, not the
// spelling: ttyS10 comes after ttyS2. Devices step over claimed numbers: with links COM1 and COM3,
// ttyUSB0 gets 2 and ttyS0 gets 4.
INSTANTIATE_TEST_SUITE_P(
    Listings, PortDeviceMapping,
    ::testing::Values(
        MappingCase{"Nothing", {}, {"null", "tty", "tty0", "pts"}, {}},
        MappingCase{"FamiliesInOrderEachByItsNumber",
                    {},
                    {"ttyS1", "ttyACM0", "ttyS10", "ttyUSB1", "ttyS2", "ttyUSB0", "ttyS0"},
                    {{1, "/dev/ttyUSB0"},
                     {2, "/dev/ttyUSB1"},
                     {3, "/dev/ttyACM0"},
                     {4, "/dev/ttyS0"},
                     {5, "/dev/ttyS1"},
                     {6, "/dev/ttyS2"},
                     {7, "/dev/ttyS10"}}},
        MappingCase{
            "OnlyAFamilyNameFollowedByDigitsIsADevice",
            {},
            {"ttyS", "ttySAC0", "ttyUSB0.lock", "ttyS1x", "ttyUSB", "xttyS0", "ttyAMA0", "ttyS3"},
            {{1, "/dev/ttyS3"}}},
        MappingCase{"LinksClaimTheirNumbersAndDevicesTakeTheFreeOnes",
                    {link("COM1", "/dev/pts/4"), link("COM3", "/dev/pts/7")},
                    {"ttyS0", "ttyS1", "ttyUSB0"},
                    {{1, linkPath("COM1")},
                     {2, "/dev/ttyUSB0"},
                     {3, linkPath("COM3")},
                     {4, "/dev/ttyS0"},
                     {5, "/dev/ttyS1"}}},
        MappingCase{"ALinkThatLeadsNowhereStillClaimsItsNumber",
                    {link("COM1", "")},
                    {"ttyUSB0"},
                    {{1, linkPath("COM1")}, {2, "/dev/ttyUSB0"}}},
        MappingCase{"ADeviceThatALinkLeadsToTakesNoSecondNumber",
                    {link("COM5", "/dev/ttyUSB0")},
                    {"ttyUSB0", "ttyUSB1"},
                    {{1, "/dev/ttyUSB1"}, {5, linkPath("COM5")}}},
        MappingCase{"OnlyCanonicalComNamesAreLinks",
                    {link("COM0", ""), link("COM05", ""), link("COM257", ""), link("com2", ""),
                     link("COM2x", ""), link("COM", ""), link("COM256", ""), link("COM10", "")},
                    {},
                    {{10, linkPath("COM10")}, {256, linkPath("COM256")}}}),
    [](const auto& info) { return std::string(info.param.label); });

// A search after the start reads the ports folder again: the links as they are then, over
// the numbers that the devices took at the start.
struct RelinkCase {
    const char* label;
    std::vector<PortLink> atStart;
    std::vector<std::string> devices;  // entries of /dev at the start
    // The full set of links at the later search. It replaces the set of the start, so a link
    // missing here is gone.
    std::vector<PortLink> later;
    Mapping expected;
};

void PrintTo(const RelinkCase& c, std::ostream* out) { *out << c.label; }

class PortDeviceRelinking : public ::testing::TestWithParam<RelinkCase> {};

TEST_P(PortDeviceRelinking, TakesTheLinksOfNowOverTheDevicesOfTheStart) {
    const RelinkCase& c = GetParam();
    PortDeviceMap map(c.atStart, dev(c.devices));
    // Only links are passed, so the devices must keep the numbers that the constructor gave them.
    map.relink(c.later);
    EXPECT_EQ(mappingOf(map), c.expected);
}

// In the first row ttyS0 took 1 and ttyS1 took 2. The new COM1 link hides ttyS0, which does not
// move on to 3. In the last row ttyUSB0 got no number, being the target of COM2, and ttyS0 took 3.
// Once both links go, 1 and 2 stay empty and ttyUSB0 still has none.
INSTANTIATE_TEST_SUITE_P(Links, PortDeviceRelinking,
                         ::testing::Values(
                             // --port COM1 with only ttyS0 at the start, then keyer-sim --com 1.
                             RelinkCase{"ALinkMadeLaterWinsOverTheNumberADeviceTook",
                                        {},
                                        {"ttyS0", "ttyS1"},
                                        {link("COM1", "/dev/pts/4")},
                                        {{1, linkPath("COM1")}, {2, "/dev/ttyS1"}}},
                             RelinkCase{"ALinkMadeLaterClaimsAFreeNumber",
                                        {},
                                        {"ttyS0"},
                                        {link("COM7", "/dev/pts/4")},
                                        {{1, "/dev/ttyS0"}, {7, linkPath("COM7")}}},
                             RelinkCase{"TheDevicesKeepTheirNumbersWhenALinkGoes",
                                        {link("COM1", "/dev/pts/4"), link("COM2", "/dev/ttyUSB0")},
                                        {"ttyUSB0", "ttyS0"},
                                        {},
                                        {{3, "/dev/ttyS0"}}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PortDeviceMapping, DevicesBeyondCom256GetNoNumber) {
    std::vector<std::string> devices;
    // More devices than numbers: number n goes to ttyS(n-1), so ttyS255 gets the last one, 256,
    // and ttyS256 to ttyS299 get none.
    for (int k = 0; k < 300; ++k) devices.push_back("ttyS" + std::to_string(k));
    const PortDeviceMap map({}, dev(devices));

    EXPECT_EQ(map.deviceFor(1), "/dev/ttyS0");
    EXPECT_EQ(map.deviceFor(256), "/dev/ttyS255");
    EXPECT_EQ(map.deviceFor(257), std::nullopt);
    EXPECT_EQ(map.deviceFor(0), std::nullopt);
}

// ttyACM2 shares its target with COM4 and so takes no number. The empty target of ttyUSB0 matches
// no link, so it still gets 1, and ttyS0 gets 2.
TEST(PortDeviceMapping, ADeviceThatALinkLeadsToIsKnownByWhereItLeads) {
    // ttyACM2 is itself a link to the terminal that COM4 leads to; ttyUSB0 leads nowhere.
    const DeviceListing devices{
        "/tmp/devices/", {{"ttyACM2", "/dev/pts/3"}, {"ttyUSB0", ""}, {"ttyS0", "/dev/ttyS0"}}};
    const PortDeviceMap map(std::vector<PortLink>{link("COM4", "/dev/pts/3")}, devices);

    // The paths are made of the listing's folder and the entry's name, not its target: ttyS0 leads
    // to /dev/ttyS0 but is opened as /tmp/devices/ttyS0. The folder's trailing slash is not
    // doubled.
    EXPECT_EQ(
        mappingOf(map),
        (Mapping{{1, "/tmp/devices/ttyUSB0"}, {2, "/tmp/devices/ttyS0"}, {4, linkPath("COM4")}}));
}

TEST(PortDeviceMapping, ADevicePathOfTheLinkFindsTheDeviceOfItsNumberOrThePinnedPath) {
    const PortDeviceMap map(std::vector<PortLink>{link("COM4", "/dev/pts/3")}, dev({"ttyUSB0"}));

    // The Windows form is looked up by its number, and the source tells whether a folder device or
    // a link answered.
    EXPECT_EQ(map.deviceForPath(u"\\\\.\\COM1"),
              (PortDevice{"/dev/ttyUSB0", PortSource::DeviceFolder}));
    EXPECT_EQ(map.deviceForPath(u"\\\\.\\COM4"), (PortDevice{linkPath("COM4"), PortSource::Link}));
    EXPECT_EQ(map.deviceForPath(u"\\\\.\\COM2"), std::nullopt);
    // An absolute path needs no entry in the map; it is returned as UTF-8, so U+00C4 becomes the
    // bytes C3 84.
    EXPECT_EQ(map.deviceForPath(u"/dev/serial/by-id/usb-\u00c4-port0"),
              (PortDevice{"/dev/serial/by-id/usb-\xc3\x84-port0", PortSource::PinnedPath}));
    // A path that is no UTF-8 keeps its bytes (decodeUtf8KeepingBytes made the surrogate).
    EXPECT_EQ(map.deviceForPath(u"/tmp/bad\xDCFFname"),
              (PortDevice{"/tmp/bad\xFFname", PortSource::PinnedPath}));
    // A relative name is neither form, even though the map knows a device called ttyUSB0.
    EXPECT_EQ(map.deviceForPath(u"ttyUSB0"), std::nullopt);
    EXPECT_EQ(map.deviceForPath(u""), std::nullopt);
}

}  // namespace
}  // namespace pelorin
