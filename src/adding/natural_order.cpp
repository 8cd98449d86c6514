/*
 * Walks both names left to right with one index each. Where both stand on a digit, whole digit
 * runs are compared and skipped; elsewhere one lowered byte of each is. The first difference
 * decides, and a name that runs out first sorts first.
 */
#include "natural_order.h"

#include "ascii_case.h"

#include <cstring>

namespace sollumo::adding {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run starting at `at`: where its significant digits begin, and
// where it ends.
struct DigitRun {
    std::size_t significant;
    std::size_t end;
};

// For "007" at 0, significant is 2 and end is 3; for "000" both are 3, so zero has length 0 and
// sorts below other numbers.
DigitRun digitRun(std::string_view s, std::size_t at)
{
    std::size_t first = at;
    while (first < s.size() && s[first] == '0')
        ++first;
    std::size_t end = first;
    while (end < s.size() && isDigit(s[end]))
        ++end;
    return {first, end};
}

int sign(int v) { return (v > 0) - (v < 0); }

} // namespace

int naturalCompare(std::string_view a, std::string_view b) noexcept
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const DigitRun ra = digitRun(a, i);
            const DigitRun rb = digitRun(b, j);
            const std::size_t lengthA = ra.end - ra.significant;
            const std::size_t lengthB = rb.end - rb.significant;
            // With leading zeros gone, the longer run is the larger number, so no conversion can
            // overflow.
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            if (const int c = std::memcmp(a.data() + ra.significant, b.data() + rb.significant, lengthA))
                return sign(c);
            i = ra.end;
            j = rb.end;
            continue;
        }
        // Unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
        const unsigned char ca = static_cast<unsigned char>(text::lowered(a[i]));
        const unsigned char cb = static_cast<unsigned char>(text::lowered(b[j]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return sign(a.compare(b));
}

} // namespace sollumo::adding
