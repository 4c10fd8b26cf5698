// The code page on POSIX, which has no ANSI code page: Windows-1252, the one that the Windows
// build sends in Western Europe, with Windows' own best-fit mappings.

#include "text/code_page.h"

#include "text/windows_1252.h"

namespace pelorin {
namespace {

class Windows1252CodePage final : public CodePage {
public:
    std::vector<std::uint8_t> encode(std::u16string_view text) override {
        return encodeWindows1252(text);
    }
};

}  // namespace

std::unique_ptr<CodePage> makeSystemCodePage() { return std::make_unique<Windows1252CodePage>(); }

}  // namespace pelorin
