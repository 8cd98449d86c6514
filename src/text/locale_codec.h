#pragma once
// The locale's character set (LC_CTYPE, as the program set it at start with
// setlocale(LC_ALL, "")) to and from program text, through iconv.
//
// A locale that names no character set of its own (C, POSIX: ASCII) counts as
// UTF-8, as Qt takes it. Bytes the character set does not define are kept as
// escapes (program_text.h), so decode() followed by encode() gives the same
// bytes back.

#include "program_text.h"

#include <memory>
#include <string>
#include <string_view>

namespace sollumo::text {

class LocaleCodec {
public:
    // Takes the character set in force now.
    LocaleCodec();
    ~LocaleCodec();
    LocaleCodec(const LocaleCodec&) = delete;
    LocaleCodec& operator=(const LocaleCodec&) = delete;

    bool isUtf8() const noexcept { return utf8_; }
    const std::string& codeset() const noexcept { return codeset_; }

    // Appends the program text for bytes in the character set.
    void decode(ProgramText& out, std::string_view bytes);
    // Appends the bytes for programText. Returns false, with out holding a
    // partial result, when a character has no place in the character set.
    bool encode(std::string& out, ProgramTextView programText);
    // As encode(), but a character without a place goes out as its UTF-8
    // bytes rather than failing (for paths handed to the system).
    void encodeLenient(std::string& out, ProgramTextView programText);

    // The codec for the character set in force now, kept between calls.
    static LocaleCodec& current();

private:
    bool encodeWith(std::string& out, ProgramTextView programText, bool lenient);
    bool encodeRun(std::string& out, std::string_view utf8, bool lenient);

    struct Handles;
    std::string codeset_;
    bool utf8_ = true;
    std::unique_ptr<Handles> handles_;
};

// The character set of LC_CTYPE now, as nl_langinfo(CODESET) names it.
std::string currentCodeset();

} // namespace sollumo::text
