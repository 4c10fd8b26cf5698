/*
 * Trims a line of text to a width by measuring the whole joined text of each candidate, not by
 * adding up the widths of single characters.
 */
#include "ui/status_strip.h"

namespace pelorin {

std::u16string joined(const std::vector<std::u16string>& characters) {
    std::u16string text;
    for (const std::u16string& character : characters) text += character;
    return text;
}

SendingLine fittedSendingLine(const SendingLine& line, int width,
                              const std::function<int(std::u16string_view)>& measure) {
    const auto fits = [&](const SendingLine& candidate) {
        return measure(joined(candidate.keyed) + candidate.current + joined(candidate.ahead)) <=
               width;
    };
    SendingLine fitted = line;
    if (fits(fitted)) return fitted;
    // The longest start of the characters ahead that fits, by halving.
    std::size_t low = 0;
    std::size_t high = fitted.ahead.size();
    SendingLine trial = fitted;
    while (low < high) {
        // Rounded up so that low always advances: with low 3 and high 4 this tries 4, where
        // rounding down would try 3 forever.
        const std::size_t middle = (low + high + 1) / 2;
        trial.ahead.assign(line.ahead.begin(),
                           line.ahead.begin() + static_cast<std::ptrdiff_t>(middle));
        if (fits(trial)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // The last trial may have been one that failed, so the cut is made afresh from low; at 0
    // nothing ahead stays, and only then can keyed characters go too.
    fitted.ahead.assign(line.ahead.begin(), line.ahead.begin() + static_cast<std::ptrdiff_t>(low));
    while (!fitted.keyed.empty() && !fits(fitted)) fitted.keyed.erase(fitted.keyed.begin());
    return fitted;
}

}  // namespace pelorin
