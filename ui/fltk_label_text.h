#pragma once

#include <string>
#include <string_view>

namespace pelorin {

// A label or title as FLTK takes it: UTF-8, with every "@" doubled, because FLTK reads a
// label's "@" as the start of a drawn symbol and draws "@@" as one "@".
std::string escapedLabel(std::u16string_view text);

}  // namespace pelorin
