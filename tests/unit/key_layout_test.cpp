/*
 * Checks ids, geometry and labels of KeyLayout, read directly or through findKey. The geometry is
 * tested as rules more than as single coordinates: 50-pixel keys 10 pixels apart, which makes a
 * pitch of 60, inside margins of 20. Rows and function columns are placed by separate tests, and a
 * comparison of each key with the others makes sure that they don't collide.
 */
#include "ui/key_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace pelorin {
namespace {

// Edges that merely touch don't overlap: a key from 20 to 70 and one starting at 70 fail the test
// 70 < 70.
bool overlap(const KeyDef& a, const KeyDef& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

TEST(KeyLayout, HoldsTheFiftyOneKeysInAscendingOrderWithoutTheUnassignedIds) {
    std::vector<KeyId> ids;
    for (const KeyDef& key : KeyLayout) ids.push_back(key.id);

    std::vector<KeyId> expected;
    for (KeyId id = 1; id <= 55; ++id) {
        // Four of the 55 numbers are unassigned, which leaves 51 keys.
        if (id != 22 && id != 32 && id != 33 && id != 42) {
            expected.push_back(id);
        }
    }
    EXPECT_THAT(ids, ::testing::ElementsAreArray(expected));
}

TEST(KeyLayout, KeysStayInsideTheClientAreaWithTwentyPixelMarginsAndNeverOverlap) {
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    for (const KeyDef& key : KeyLayout) {
        SCOPED_TRACE(key.id);
        EXPECT_GE(key.x, 20);
        EXPECT_GE(key.y, 20);
        EXPECT_LE(key.x + key.width, ClientWidth - 20);
        EXPECT_LE(key.y + key.height, ClientHeight - 20);
        right = std::max(right, key.x + key.width);
        bottom = std::max(bottom, key.y + key.height);
        for (const KeyDef& other : KeyLayout) {
            if (other.id != key.id) {
                EXPECT_FALSE(overlap(key, other)) << "with " << other.id;
            }
        }
    }
    // The outermost edges must be reached, not just respected: the right column ends at 740 + 50 =
    // 790 and the fifth row at 20 + 4 * 60 + 50 = 310.
    EXPECT_EQ(right, 790);
    EXPECT_EQ(bottom, 310);
}

TEST(KeyLayout, EveryKeyIsFiftyPixelsSquareExceptTheSpaceBar) {
    for (const KeyDef& key : KeyLayout) {
        SCOPED_TRACE(key.id);
        EXPECT_EQ(key.width, key.id == 44 ? 530 : 50);
        EXPECT_EQ(key.height, 50);
    }
}

// Rows of the character block from left to right; neighbours sit 10 pixels apart.
TEST(KeyLayout, CharacterRowsAreStaggeredCentredAndTenPixelsApart) {
    const std::vector<std::vector<KeyId>> rows = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        {12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
        {23, 24, 25, 26, 27, 28, 29, 30, 31},
        {34, 35, 36, 37, 38, 39, 40, 41},
        {43, 44, 45},
    };
    // A row with one key fewer starts 30 pixels further right, half a pitch. The last row starts
    // at 80 again because the wide space bar fills it: 80 + 50 + 10 + 530 + 10 + 50 = 730, the
    // right edge of the first row.
    const std::int32_t rowStart[] = {80, 110, 140, 170, 80};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        const KeyDef first = *findKey(rows[r].front());
        const KeyDef last = *findKey(rows[r].back());
        EXPECT_EQ(first.x, rowStart[r]);
        EXPECT_EQ(first.y, 20 + 60 * static_cast<std::int32_t>(r));
        // Left edge plus right edge is twice the centre: the first row gives 80 + (680 + 50) =
        // 810.
        EXPECT_EQ(first.x + (last.x + last.width), 810) << "row centred on x = 405";
        for (std::size_t k = 1; k < rows[r].size(); ++k) {
            const KeyDef left = *findKey(rows[r][k - 1]);
            const KeyDef right = *findKey(rows[r][k]);
            EXPECT_EQ(right.x - (left.x + left.width), 10) << rows[r][k];
            EXPECT_EQ(right.y, left.y);
        }
    }
}

TEST(KeyLayout, LabelsFollowTheGermanArrangementAndTheFunctionColumns) {
    struct Expected {
        KeyId id;
        std::u16string_view label;
    };
    const Expected cases[] = {
        {10, u"0"},  {11, u"?"},  {17, u"Z"},  {34, u"Y"},  {41, u"/"},  {43, u"sk"},
        {44, u" "},  {45, u"bt"}, {46, u"RX"}, {47, u"+2"}, {48, u"12"}, {49, u"-2"},
        {50, u"as"}, {51, u"M1"}, {54, u"M4"}, {55, u"kn"},
    };
    for (const Expected& c : cases) {
        EXPECT_TRUE(findKey(c.id)->label == c.label) << c.id;
    }
    for (KeyId id = 46; id <= 50; ++id) EXPECT_EQ(findKey(id)->x, 20) << id;
    for (KeyId id = 51; id <= 55; ++id) EXPECT_EQ(findKey(id)->x, 740) << id;
}

TEST(KeyLayout, FindKeyKnowsNoUnassignedIdentifier) {
    for (KeyId id : {0, 22, 32, 33, 42, 56, -1}) EXPECT_FALSE(findKey(id).has_value()) << id;
}

}  // namespace
}  // namespace pelorin
