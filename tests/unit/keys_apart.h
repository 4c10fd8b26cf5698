#pragma once

// The checks that a placed keyboard keeps its shape: every key lies inside the area with room
// to each edge, and no two keys touch.

#include <gtest/gtest.h>

#include <vector>

#include "ui/key_layout.h"
#include "ui/window_scale.h"

namespace pelorin::testing {

inline void expectKeysApartInside(const std::vector<KeyDef>& keys, const ScreenArea& area) {
    for (const KeyDef& key : keys) {
        SCOPED_TRACE(key.id);
        EXPECT_GT(key.x, area.x);
        EXPECT_GT(key.y, area.y);
        EXPECT_LT(key.x + key.width, area.x + area.width);
        EXPECT_LT(key.y + key.height, area.y + area.height);
        for (const KeyDef& neighbour : keys) {
            if (neighbour.id == key.id) continue;
            const bool apart =
                key.x + key.width < neighbour.x || neighbour.x + neighbour.width < key.x ||
                key.y + key.height < neighbour.y || neighbour.y + neighbour.height < key.y;
            EXPECT_TRUE(apart) << "touches " << neighbour.id;
        }
    }
}

}  // namespace pelorin::testing
