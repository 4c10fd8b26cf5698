#pragma once

// The system's single-byte code page, which a text becomes on its way to the keyer: a seam, as
// only Windows has an ANSI code page. CMake builds one platform file: code_page_win32.cpp
// (WideCharToMultiByte with CP_ACP) or code_page_posix.cpp (Windows-1252 with Windows'
// best-fit table, text/windows_1252.h, so that both builds send the same bytes where the ANSI
// code page is 1252).

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace pelorin {

class CodePage {
public:
    virtual ~CodePage() = default;

    // The text in the code page, one byte for each character that it has, with its best-fit
    // mappings; a character that it lacks becomes its default character ("?" in 1252).
    // Empty when the conversion fails.
    virtual std::vector<std::uint8_t> encode(std::u16string_view text) = 0;
};

// The platform's code page; defined by the platform file that CMake builds.
std::unique_ptr<CodePage> makeSystemCodePage();

}  // namespace pelorin
