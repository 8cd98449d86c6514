#pragma once
// Program text at the byte level: UTF-8, where a byte that could not be
// decoded is kept as an escaped code point U+DC80..U+DCFF (bytes ED B2 80 to
// ED B3 BF). Only bytes 80..FF are ever escaped; ASCII always decodes.
//
// These functions append to out and never fail: whatever bytes they are given
// (even text that breaks the rules above) come back out unchanged through the
// matching encoder.

#include <cstdint>
#include <string>
#include <string_view>

namespace sollumo::playlist::text {

// One unit of program text: a character, or a byte kept as it was (an escape,
// or a byte that is neither valid UTF-8 nor an escape).
struct Unit {
    char32_t codePoint; // valid when !isByte
    std::uint8_t byte;  // valid when isByte
    bool isByte;
    std::size_t length; // bytes of program text taken
};
Unit nextUnit(std::string_view text, std::size_t at);

// Length of the valid UTF-8 sequence at the start of bytes (strict: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t validSequenceLength(const unsigned char* bytes, std::size_t available);

void appendEscape(std::string& out, std::uint8_t byte);
void appendCodePoint(std::string& out, char32_t codePoint);

// Bytes in UTF-8 to program text: invalid bytes become escapes.
void appendFromUtf8(std::string& out, std::string_view bytes);
// Program text to UTF-8 bytes: escapes become their bytes again.
void appendToUtf8(std::string& out, std::string_view programText);
// UTF-16 (no preamble) to program text. An unpaired surrogate or a final odd
// byte cannot be kept as bytes and becomes U+FFFD.
void appendFromUtf16(std::string& out, std::string_view bytes, bool bigEndian);

} // namespace sollumo::playlist::text
