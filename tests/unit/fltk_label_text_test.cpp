/*
 * Checks that escapedLabel turns UTF-16 text into UTF-8 and doubles each @, which FLTK would
 * otherwise read as the start of a symbol; empty text stays empty.
 */
#include "ui/fltk_label_text.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(EscapedLabel, IsUtf8WithEveryAtSignDoubled) {
    EXPECT_EQ(escapedLabel(u"M1"), "M1");
    EXPECT_EQ(escapedLabel(u" "), " ");
    EXPECT_EQ(escapedLabel(u"Pelorin-Tastatur (COM-Port nicht gefunden)"),
              "Pelorin-Tastatur (COM-Port nicht gefunden)");
    EXPECT_EQ(escapedLabel(u"\u00C4\u20AC"), "\xC3\x84\xE2\x82\xAC");
    EXPECT_EQ(escapedLabel(u"@->"), "@@->");
    EXPECT_EQ(escapedLabel(u"a@@b@"), "a@@@@b@@");
    EXPECT_EQ(escapedLabel(u""), "");
}

}  // namespace
}  // namespace pelorin
