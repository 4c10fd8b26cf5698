/*
 * Checks fltkLabel, which gives UTF-8 with at signs doubled, because FLTK reads a single one in a
 * label as the start of a symbol such as the arrow @->.
 */
#include "ui/fltk_label.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(FltkLabel, IsUtf8WithEveryAtSignDoubled) {
    EXPECT_EQ(fltkLabel(u"M1"), "M1");
    EXPECT_EQ(fltkLabel(u" "), " ");
    EXPECT_EQ(fltkLabel(u"Pelorin-Tastatur (COM-Port nicht gefunden)"),
              "Pelorin-Tastatur (COM-Port nicht gefunden)");
    EXPECT_EQ(fltkLabel(u"\u00C4\u20AC"), "\xC3\x84\xE2\x82\xAC");
    EXPECT_EQ(fltkLabel(u"@->"), "@@->");
    EXPECT_EQ(fltkLabel(u"a@@b@"), "a@@@@b@@");
    EXPECT_EQ(fltkLabel(u""), "");
}

}  // namespace
}  // namespace pelorin
