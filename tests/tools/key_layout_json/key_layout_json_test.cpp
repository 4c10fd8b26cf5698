/*
 * Checks the JSON text of a key layout byte for byte, so the order of the fields, the spacing and
 * the line breaks are all part of what keyLayoutJson must keep.
 */
#include "tools/key-layout-json/key_layout_json.h"

#include <gtest/gtest.h>

#include <array>

namespace pelorin {
namespace {

TEST(KeyLayoutJson, WritesEveryFieldOfEveryKeyInOrder) {
    const std::array<KeyDef, 2> keys{{{12, 110, 80, 50, 50, u"Q"}, {44, -1, 260, 530, 0, u" "}}};
    EXPECT_EQ(keyLayoutJson(keys),
              "{\"keys\": [\n"
              "  {\"id\": 12, \"label\": \"Q\", \"x\": 110, \"y\": 80, \"width\": 50, "
              "\"height\": 50},\n"
              "  {\"id\": 44, \"label\": \" \", \"x\": -1, \"y\": 260, \"width\": 530, "
              "\"height\": 0}\n"
              "]}\n");
}

TEST(KeyLayoutJson, EscapesQuotesBackslashesAndEveryUnitOutsidePrintableAscii) {
    // The units d83d and de00 are the UTF-16 pair for U+1F600, each escaped on its own, while the
    // slash and the tilde pass unchanged.
    const std::array<KeyDef, 1> keys{{{1, 0, 0, 1, 1, u"\"\\/\n\u00e9\U0001F600~\u007f"}}};
    EXPECT_EQ(keyLayoutJson(keys),
              "{\"keys\": [\n"
              "  {\"id\": 1, \"label\": \"\\\"\\\\/\\u000a\\u00e9\\ud83d\\ude00~\\u007f\", "
              "\"x\": 0, \"y\": 0, \"width\": 1, \"height\": 1}\n"
              "]}\n");
}

}  // namespace
}  // namespace pelorin
