#include "ui/win32_window_identifiers.h"

#include "text/decimal.h"

namespace pelorin {

std::u16string windowClassName(unsigned windowNumber) {
    return u"WindowClass_" + decimalUtf16(windowNumber);
}

}  // namespace pelorin
