/*
 * Builds program text from UTF-8 and UTF-16, takes it apart into units, and writes it back as
 * UTF-8. What makes the UTF-8 round trip exact is that validSequenceLength refuses surrogates: an
 * escape can't be mistaken for a character, and input that already looks like an escape is itself
 * escaped byte by byte. Both appendFromUtf8 and nextUnit rest on that check, and appendToUtf8
 * undoes the escapes through nextUnit. UTF-16 has no such way back for broken input, which is
 * replaced instead.
 */
#include "program_text.h"

#include <cstring>

namespace sollumo::text {
namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// ED B2 carries bytes 80..BF and ED B3 carries C0..FF. Valid UTF-8 has at most 9F after ED, so the
// two never overlap.
bool isEscape(const unsigned char* p, std::size_t available)
{
    return available >= 3 && p[0] == 0xED && (p[1] == 0xB2 || p[1] == 0xB3) && isContinuation(p[2]);
}

std::size_t asciiRun(const unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
    while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        // Some byte of this word is not ASCII; the loop below finds which.
        if (word & 0x8080808080808080ull)
            break;
        i += 8;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}
} // namespace

std::size_t validSequenceLength(const unsigned char* p, std::size_t n)
{
    if (n == 0)
        return 0;
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF)
        return n >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || !isContinuation(p[2]))
            return 0;
        // The range for the second byte also serves as its continuation test. After E0 it starts
        // at A0, as E0 A0 80 is U+0800 and anything lower is overlong; after ED it ends at 9F, as
        // ED 9F BF is U+D7FF, the last before the surrogates.
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= lo && p[1] <= hi ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        // F0 90 80 80 is U+10000, the first that needs four bytes, and F4 8F BF BF is U+10FFFF,
        // the last there is.
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= lo && p[1] <= hi ? 4 : 0;
    }
    return 0;
}

// at must lie before the end of the text, since the fallback reads the byte there. The length
// returned is at least 1, so a loop that adds it always advances.
Unit nextUnit(ProgramTextView programText, std::size_t at)
{
    const std::string_view text = programText.stored();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t n = text.size() - at;
    // ED B3 BF gives C0 | 3F, the byte FF.
    if (isEscape(p, n))
        return {0, static_cast<std::uint8_t>((p[1] == 0xB3 ? 0xC0 : 0x80) | (p[2] & 0x3F)), true, 3};
    const std::size_t len = validSequenceLength(p, n);
    switch (len) {
    case 1:
        return {p[0], 0, false, 1};
    case 2:
        return {char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F), 0, false, 2};
    case 3:
        return {char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F), 0, false, 3};
    case 4:
        return {char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F),
                0, false, 4};
    default:
        return {0, p[0], true, 1};
    }
}

// byte must be 80 or above: 41 would give ED B2 81, the escape of 81. E9 becomes ED B3 A9.
void appendEscape(ProgramText& text, std::uint8_t byte)
{
    const char bytes[3] = {char(0xED), char(byte >= 0xC0 ? 0xB3 : 0xB2), char(0x80 | (byte & 0x3F))};
    text.bytes_.append(bytes, 3);
}

// Does not check its argument. A surrogate would be written as three bytes, and one in
// U+DC80..U+DCFF would then read back as an escape, so callers must keep them out.
void appendCodePoint(ProgramText& text, char32_t c)
{
    std::string& out = text.bytes_;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

void appendFromUtf8(ProgramText& text, std::string_view bytes)
{
    std::string& out = text.bytes_;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t run = asciiRun(p + i, n - i);
        out.append(bytes.data() + i, run);
        i += run;
        // Non-ASCII: take valid sequences in a stretch, escape what breaks them.
        while (i < n && p[i] >= 0x80) {
            const std::size_t len = validSequenceLength(p + i, n - i);
            if (len) {
                out.append(bytes.data() + i, len);
                i += len;
            } else {
                // Only one byte is given up at a time, so a valid sequence right behind it is
                // still found. Input ED B2 80 becomes three escapes, for ED, B2 and 80.
                appendEscape(text, p[i]);
                ++i;
            }
        }
    }
}

void appendToUtf8(std::string& out, ProgramTextView text)
{
    const std::string_view programText = text.stored();
    std::size_t i = 0;
    while (i < programText.size()) {
        // An escape starts with ED, and ED is never a continuation byte, so everything before the
        // next one can be copied unread.
        const void* hit = std::memchr(programText.data() + i, 0xED, programText.size() - i);
        const std::size_t at = hit ? static_cast<const char*>(hit) - programText.data() : programText.size();
        out.append(programText.data() + i, at - i);
        i = at;
        if (i == programText.size())
            break;
        const Unit u = nextUnit(text, i);
        // A stray ED also counts as a byte and goes out as itself; a real character such as ED 95
        // 9C is copied whole.
        if (u.isByte)
            out.push_back(char(u.byte));
        else
            out.append(programText.data() + i, u.length);
        i += u.length;
    }
}

void appendFromUtf16(ProgramText& out, std::string_view bytes, bool bigEndian)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t k) -> char32_t {
        return bigEndian ? char32_t(p[2 * k]) << 8 | p[2 * k + 1] : char32_t(p[2 * k + 1]) << 8 | p[2 * k];
    };
    out.reserve(out.size() + units);
    for (std::size_t k = 0; k < units; ++k) {
        const char32_t u = unitAt(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char32_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 10000 + F400 + 200, which is U+1F600.
                appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        // A high surrogate without its partner takes up one unit only, so the unit after it is
        // still read by itself.
        appendCodePoint(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
    }
    if (bytes.size() % 2)
        appendCodePoint(out, kReplacement);
}

} // namespace sollumo::text
