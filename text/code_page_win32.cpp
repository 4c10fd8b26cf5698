// The code page on Win32: the system's ANSI code page, through WideCharToMultiByte with flags 0
// (its best-fit mappings apply, and a character that it lacks becomes its default character).

#include "text/code_page.h"

#include <windows.h>

#include <climits>
#include <string>

namespace pelorin {
namespace {

class AnsiCodePage final : public CodePage {
public:
    std::vector<std::uint8_t> encode(std::u16string_view text) override {
        if (text.size() >= static_cast<std::size_t>(INT_MAX)) return {};
        // The whole text with its terminating zero: length + 1 characters.
        const std::wstring source(text.begin(), text.end());
        const int sourceLength = static_cast<int>(source.size()) + 1;
        const int size = WideCharToMultiByte(CP_ACP, 0, source.c_str(), sourceLength, nullptr, 0,
                                             nullptr, nullptr);
        if (size <= 0) return {};
        std::string converted(static_cast<std::size_t>(size), '\0');
        const int convertedSize = WideCharToMultiByte(CP_ACP, 0, source.c_str(), sourceLength,
                                                      converted.data(), size, nullptr, nullptr);
        if (convertedSize <= 0) return {};
        // Every byte before the terminating zero.
        converted.resize(static_cast<std::size_t>(convertedSize) - 1);
        return {converted.begin(), converted.end()};
    }
};

}  // namespace

std::unique_ptr<CodePage> makeSystemCodePage() { return std::make_unique<AnsiCodePage>(); }

}  // namespace pelorin
