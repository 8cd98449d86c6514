#pragma once
// Program text: the form every text of the program takes between its edges
// (node texts, the playlist's path). UTF-8, where a byte that could not be
// decoded is kept as an escaped code point U+DC80..U+DCFF (bytes ED B2 80 to
// ED B3 BF). Only bytes 80..FF are ever escaped; ASCII always decodes.
//
// ProgramText (owned) and ProgramTextView (borrowed) are their own types so
// that bytes of another form (a path for open(2), a line in the locale's
// character set) do not pass for program text by accident: the conversions
// here, in locale_codec.h and in text_codec.h are the only ways in and out.
// A string literal of the source is UTF-8 and converts by itself; a store
// that keeps program text as bytes (the playlist tree) hands them back with
// adopt(), and the file format reads them with stored().
//
// The appenders never fail: whatever bytes they are given (even text that
// breaks the rules above) come back out unchanged through the matching
// encoder.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace sollumo::text {

class LocaleCodec;

class ProgramTextView {
public:
    constexpr ProgramTextView() noexcept = default;
    template <std::size_t N>
    constexpr ProgramTextView(const char (&literal)[N]) noexcept : bytes_(literal, N - 1)
    {
    }
    // Bytes that are program text already (kept by a store of program text).
    static constexpr ProgramTextView adopt(std::string_view bytes) noexcept
    {
        ProgramTextView view;
        view.bytes_ = bytes;
        return view;
    }

    constexpr std::string_view stored() const noexcept { return bytes_; }
    constexpr std::size_t size() const noexcept { return bytes_.size(); }
    constexpr bool empty() const noexcept { return bytes_.empty(); }

    friend constexpr bool operator==(ProgramTextView a, ProgramTextView b) noexcept { return a.bytes_ == b.bytes_; }

private:
    std::string_view bytes_;
};

class ProgramText {
public:
    ProgramText() = default;
    template <std::size_t N>
    ProgramText(const char (&literal)[N]) : bytes_(literal, N - 1)
    {
    }
    explicit ProgramText(ProgramTextView text) : bytes_(text.stored()) {}
    // Bytes that are program text already (kept by a store of program text).
    static ProgramText adopt(std::string bytes)
    {
        ProgramText text;
        text.bytes_ = std::move(bytes);
        return text;
    }

    operator ProgramTextView() const noexcept { return ProgramTextView::adopt(bytes_); }
    const std::string& stored() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }

    void clear() noexcept { bytes_.clear(); }
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    void append(ProgramTextView more) { bytes_.append(more.stored()); }
    void push_back(char ascii) { bytes_.push_back(ascii); } // below 0x80

    friend bool operator==(const ProgramText& a, const ProgramText& b) noexcept { return a.bytes_ == b.bytes_; }

private:
    friend void appendEscape(ProgramText& out, std::uint8_t byte);
    friend void appendCodePoint(ProgramText& out, char32_t codePoint);
    friend void appendFromUtf8(ProgramText& out, std::string_view bytes);
    friend class LocaleCodec;

    std::string bytes_;
};

// For test messages: the bytes as they are.
inline std::ostream& operator<<(std::ostream& out, ProgramTextView text) { return out << text.stored(); }
inline std::ostream& operator<<(std::ostream& out, const ProgramText& text) { return out << text.stored(); }

// One unit of program text: a character, or a byte kept as it was (an escape,
// or a byte that is neither valid UTF-8 nor an escape).
struct Unit {
    char32_t codePoint; // valid when !isByte
    std::uint8_t byte;  // valid when isByte
    bool isByte;
    std::size_t length; // bytes of program text taken
};
Unit nextUnit(ProgramTextView text, std::size_t at);

// Length of the valid UTF-8 sequence at the start of bytes (strict: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t validSequenceLength(const unsigned char* bytes, std::size_t available);

void appendEscape(ProgramText& out, std::uint8_t byte);
void appendCodePoint(ProgramText& out, char32_t codePoint);

// Bytes in UTF-8 to program text: invalid bytes become escapes.
void appendFromUtf8(ProgramText& out, std::string_view bytes);
// Program text to UTF-8 bytes: escapes become their bytes again.
void appendToUtf8(std::string& out, ProgramTextView programText);
// UTF-16 (no preamble) to program text. An unpaired surrogate or a final odd
// byte cannot be kept as bytes and becomes U+FFFD.
void appendFromUtf16(ProgramText& out, std::string_view bytes, bool bigEndian);

} // namespace sollumo::text
