/*
 * Escapes label text after encoding it, since no multi-byte UTF-8 character contains the byte of
 * "@".
 */
#include "ui/fltk_label_text.h"

#include "text/utf8.h"

namespace pelorin {

std::string escapedLabel(std::u16string_view text) {
    std::string label;
    for (const char c : encodeUtf8(text)) {
        if (c == '@') label += '@';
        label += c;
    }
    return label;
}

}  // namespace pelorin
