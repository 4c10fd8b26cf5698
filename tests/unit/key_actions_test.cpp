/*
 * Presses keys through performKeyAction and compares what comes out at the two ends: the bytes on
 * a fake serial line and the labels in a fake window. A press hands its bytes to the pump, which
 * writes them through the link to the port once it is run, so each press is followed by a drain.
 * Port and window share one log, which makes the order between a relabel and a write visible. The
 * same fixture also runs without an open port, where labels and speed still change but nothing is
 * written.
 */
#include "app/key_actions.h"

#include "keyer/keyer_link.h"
#include "keyer/keyer_pump.h"
#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_code_page.h"
#include "tests/fakes/fake_main_window.h"
#include "tests/fakes/fake_serial_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Bytes = std::vector<std::uint8_t>;

// A keyboard that is up and running: the link open on COM5 with a keyer that answers, its
// pump through the start-up, the window open with its keys, the default memory texts and the
// speed at 12. Everything from then on is logged.
class KeyActions : public ::testing::Test {
protected:
    // The order matters: the port must exist before the link opens it, and the start-up must be
    // drained before the log is cleared and startUp_ is taken, or its bytes would count as those
    // of the first press. The keyer answers host open without delay. With withPort false the link
    // stays closed and the rest runs alike.
    explicit KeyActions(bool withPort = true) {
        port_.addPort(u"COM5").answersHostOpen(std::chrono::microseconds(0));
        if (withPort) link_.openPort(u"COM5", KeyerSerialSettings);
        pump_.start(clock_.now(), KeyerReads::Polled);
        drain();
        window_.open(u"COM5");
        window_.createKeys(KeyLayout);
        log_.clear();
        startUp_ = port_.line().size();
    }

    void press(KeyId key) {
        performKeyAction(context_, key);
        drain();
    }

    // Runs the pump as the event loop does, until it has written everything it holds.
    void drain() {
        pump_.run(clock_.now());
        // The fake clock jumps straight to each wake-up, so pauses between writes cost no real
        // time. The loop ends only when the pump asks for no further wake-up.
        while (const std::optional<TimePoint> wake = pump_.nextWakeUp()) {
            clock_.advanceTo(*wake);
            pump_.run(clock_.now());
        }
    }

    // The bytes on the line since the start-up.
    Bytes line() const {
        const Bytes all = port_.line();
        return {all.begin() + static_cast<std::ptrdiff_t>(startUp_), all.end()};
    }

    // Declared in order of use, because members are constructed from top to bottom: log and clock
    // before the port, the port before the link, the link and code page before the pump. The
    // context comes after everything it is built from.
    testing::CallLog log_;
    testing::FakeClock clock_;
    testing::FakeSerialPort port_{&log_, &clock_};
    KeyerLink link_{port_};
    testing::FakeCodePage codePage_;
    KeyerPump pump_{link_, codePage_};
    testing::FakeMainWindow window_{&log_};
    MemoryTexts memoryTexts_ = defaultMemoryTexts();
    SpeedWpm speed_ = StartSpeedWpm;
    // The context works on the fixture's own texts and speed, not on copies: a test can change a
    // text between presses and read the new speed from speed_ afterwards.
    KeyActionContext context_{pump_, window_, memoryTexts_, speed_};
    std::size_t startUp_ = 0;
};

// One key with its expected effect. A label48 marks a speed key; without one the press must leave
// the speed and the label of key 48 alone.
struct KeyCase {
    KeyId key;
    Bytes line;                                            // what reaches the keyer
    std::optional<std::u16string> label48 = std::nullopt;  // the label key 48 is given, if any
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << "key " << c.key; }

// KeyActions is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class EveryKey : public KeyActions, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EveryKey, SendsItsBytesAndChangesNothingElse) {
    const KeyCase& c = GetParam();
    const bool isSpeedKey = c.label48.has_value();

    press(c.key);

    EXPECT_THAT(line(), ElementsAreArray(c.line));
    if (isSpeedKey) {
        // Exactly one relabel is expected, even for the reset at 12, where the label does not
        // change.
        EXPECT_THAT(window_.relabels(SpeedDisplayKey), ElementsAre(*c.label48));
    } else {
        EXPECT_EQ(speed_, StartSpeedWpm);
        EXPECT_THAT(window_.relabels(SpeedDisplayKey), IsEmpty());
    }
    for (const KeyDef& key : KeyLayout) {
        if (key.id != SpeedDisplayKey) {
            EXPECT_EQ(window_.label(key.id), key.label) << key.id;
        }
    }
}

// Every key of the keyboard, and identifiers that name no key.
INSTANTIATE_TEST_SUITE_P(
    Keys, EveryKey,
    ::testing::Values(
        KeyCase{1, {0x31}}, KeyCase{2, {0x32}}, KeyCase{3, {0x33}}, KeyCase{4, {0x34}},
        KeyCase{5, {0x35}}, KeyCase{6, {0x36}}, KeyCase{7, {0x37}}, KeyCase{8, {0x38}},
        KeyCase{9, {0x39}}, KeyCase{10, {0x30}}, KeyCase{11, {0x3F}}, KeyCase{12, {0x51}},
        KeyCase{13, {0x57}}, KeyCase{14, {0x45}}, KeyCase{15, {0x52}}, KeyCase{16, {0x54}},
        KeyCase{17, {0x5A}}, KeyCase{18, {0x55}}, KeyCase{19, {0x49}}, KeyCase{20, {0x4F}},
        KeyCase{21, {0x50}}, KeyCase{23, {0x41}}, KeyCase{24, {0x53}}, KeyCase{25, {0x44}},
        KeyCase{26, {0x46}}, KeyCase{27, {0x47}}, KeyCase{28, {0x48}}, KeyCase{29, {0x4A}},
        KeyCase{30, {0x4B}}, KeyCase{31, {0x4C}}, KeyCase{34, {0x59}}, KeyCase{35, {0x58}},
        KeyCase{36, {0x43}}, KeyCase{37, {0x56}}, KeyCase{38, {0x42}}, KeyCase{39, {0x4E}},
        KeyCase{40, {0x4D}}, KeyCase{41, {0x2F}}, KeyCase{43, {0x3E}},  // "sk"
        KeyCase{44, {0x20}},                                            // the space bar
        KeyCase{45, {0x3D}},                                            // "bt"
        KeyCase{46, {0x0A}},                                            // "RX": ClearBuffer
        KeyCase{47, {0x02, 0x0E}, u"14"},                               // "+2"
        KeyCase{48, {0x02, 0x0C}, u"12"},                               // the reset, also at 12
        KeyCase{49, {0x02, 0x0A}, u"10"},                               // "-2"
        KeyCase{50, {0x5B}},                                            // "as"
        KeyCase{51, {0x4D, 0x31}}, KeyCase{52, {0x4D, 0x32}},           // the default texts
        KeyCase{53, {0x4D, 0x33}}, KeyCase{54, {0x4D, 0x34}}, KeyCase{55, {0x28}},  // "kn"
        KeyCase{0, {}}, KeyCase{22, {}}, KeyCase{32, {}}, KeyCase{33, {}}, KeyCase{42, {}},
        KeyCase{56, {}}, KeyCase{-1, {}}),
    [](const auto& info) {
        const KeyId key = info.param.key;
        // Test names may not hold a minus sign, so -1 becomes "Minus1".
        return key < 0 ? "Minus" + std::to_string(-key) : "Key" + std::to_string(key);
    });

// The two tables are compared index by index, so a key added to or moved in the layout needs the
// same change in the action table.
TEST(KeyActionTable, HasOneActionForEachKeyOfTheLayoutInItsOrder) {
    ASSERT_EQ(KeyActionTable.size(), KeyLayout.size());
    for (std::size_t i = 0; i < KeyLayout.size(); ++i) {
        EXPECT_EQ(KeyActionTable[i].key, KeyLayout[i].id);
    }
}

// A walk of presses of the speed keys from the start speed, with the label of key 48 after
// each press; the label is also the speed.
struct SpeedWalk {
    const char* name;
    std::vector<KeyId> presses;
    std::vector<std::string> labels;
};

void PrintTo(const SpeedWalk& walk, std::ostream* out) { *out << walk.name; }

// Turns a label into the byte as the log shows it: "14" gives "0E", "30" gives "1E". The buffer
// holds the two digits of a value up to 255 and the terminator.
std::string hexByte(const std::string& decimal) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(std::stoi(decimal)));
    return digits;
}

// From 12, nine presses of key 47 reach 30 and the tenth stays there; two presses of key 49 reach
// 8 and the third stays. A press at a limit still has its entry, because it relabels and sends
// again.
const SpeedWalk SpeedWalks[] = {
    {"UpToThirtyAndAtTheLimit",
     {47, 47, 47, 47, 47, 47, 47, 47, 47, 47},
     {"14", "16", "18", "20", "22", "24", "26", "28", "30", "30"}},
    {"DownToEightAndAtTheLimit", {49, 49, 49}, {"10", "8", "8"}},
    {"ResetFromAbove", {47, 47, 47, 48}, {"14", "16", "18", "12"}},
    {"ResetFromTheBottomLimit", {49, 49, 49, 48}, {"10", "8", "8", "12"}},
    {"ResetFromTheTopLimit",
     {47, 47, 47, 47, 47, 47, 47, 47, 47, 48},
     {"14", "16", "18", "20", "22", "24", "26", "28", "30", "12"}},
    {"ResetAtTwelveAndOnFromThere", {48, 48, 49, 47, 47}, {"12", "12", "10", "12", "14"}},
};

class SpeedKeys : public KeyActions, public ::testing::WithParamInterface<SpeedWalk> {};

// Each press relabels key 48 and only then sends SetSpeed, whole in one write.
TEST_P(SpeedKeys, RelabelKey48AndThenSendTheSpeed) {
    std::vector<std::string> expected;
    for (const std::string& label : GetParam().labels) {
        expected.push_back("window.setKeyLabel 48 " + label);
        // For the label "14" this is "serial.write 1 [02 0E] -> 2", both bytes of the command in a
        // single entry.
        expected.push_back("serial.write 1 [02 " + hexByte(label) + "] -> 2");
    }

    for (const KeyId key : GetParam().presses) press(key);

    // The whole log is compared in order, so a missing, extra or swapped entry fails, as would a
    // speed sent in two writes.
    EXPECT_THAT(log_.entries(), ElementsAreArray(expected));
    EXPECT_EQ(speed_, std::stoi(GetParam().labels.back()));
}

INSTANTIATE_TEST_SUITE_P(Walks, SpeedKeys, ::testing::ValuesIn(SpeedWalks),
                         [](const auto& info) { return std::string(info.param.name); });

class SpeedKeysWithoutPort : public KeyActions, public ::testing::WithParamInterface<SpeedWalk> {
protected:
    SpeedKeysWithoutPort() : KeyActions(false) {}
};

TEST_P(SpeedKeysWithoutPort, WalkTheSameLabelsAndWriteNothing) {
    std::vector<std::string> expected;
    for (const std::string& label : GetParam().labels) {
        expected.push_back("window.setKeyLabel 48 " + label);
    }

    for (const KeyId key : GetParam().presses) press(key);

    // The log would also show a write to the port, so the match proves that relabels were all that
    // happened.
    EXPECT_THAT(log_.entries(), ElementsAreArray(expected));
    EXPECT_EQ(speed_, std::stoi(GetParam().labels.back()));
}

INSTANTIATE_TEST_SUITE_P(Walks, SpeedKeysWithoutPort, ::testing::ValuesIn(SpeedWalks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyActions, AMemoryKeySendsTheWholeTextItHoldsAtThePressInCapitals) {
    // The long text shows that nothing is cut off on the way, however many runs of the pump it
    // takes.
    const std::u16string longText(5000, u'E');
    memoryTexts_[2] = longText;
    memoryTexts_[3] = u"cq de n0call";

    press(53);
    press(54);
    // Changed between two presses of key 54: the first has already sent the old text, the second
    // must send the new one. The line then holds 5000 + 12 + 2 = 5014 characters.
    memoryTexts_[3] = u"73";
    press(54);

    const std::string expected = std::string(longText.size(), 'E') + "CQ DE N0CALL73";
    EXPECT_THAT(line(), ElementsAreArray(Bytes(expected.begin(), expected.end())));
    EXPECT_EQ(window_.label(51), u"M1");
    EXPECT_EQ(window_.label(54), u"M4");
}

class KeysWithoutPort : public KeyActions {
protected:
    KeysWithoutPort() : KeyActions(false) {}
};

TEST_F(KeysWithoutPort, WriteNothing) {
    for (const KeyDef& key : KeyLayout) press(key.id);

    EXPECT_THAT(port_.writes(), IsEmpty());
    // The layout has the speed keys in the order 47, 48, 49, so one pass goes from 12 up to 14,
    // back to 12 by the reset and down to 10.
    EXPECT_THAT(window_.relabels(SpeedDisplayKey), ElementsAre(u"14", u"12", u"10"));
}

}  // namespace
}  // namespace pelorin
