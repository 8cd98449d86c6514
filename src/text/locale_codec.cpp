/*
 * Turns bytes in the locale's character set into program text and back. When the set counts as
 * UTF-8 both directions go straight to the UTF-8 functions and no iconv descriptor is opened;
 * otherwise each direction has its own descriptor. Decoding lets iconv run until it stops, keeps
 * the offending byte and starts again behind it. Encoding cuts the text at kept bytes and sends
 * the runs between them through iconv. Descriptors carry state from call to call, so they are
 * reset before each new text, and current() keeps one codec per thread.
 */
#include "locale_codec.h"

#include "program_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <stdexcept>

namespace sollumo::text {
namespace {

// Compares without '-', '_' and case, so "utf-8" becomes "UTF8" and "ANSI_X3.4-1968" becomes
// "ANSIX3.41968". An empty name counts as UTF-8 too.
bool namesUtf8(std::string_view codeset)
{
    std::string squeezed;
    for (char c : codeset) {
        if (c == '-' || c == '_')
            continue;
        squeezed.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    }
    return squeezed.empty() || squeezed == "UTF8" || squeezed == "ANSIX3.41968" || squeezed == "ASCII"
        || squeezed == "USASCII" || squeezed == "POSIX";
}

bool isAscii(std::string_view bytes)
{
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        // The mask picks the top bit of all eight bytes, so byte order does not matter; memcpy
        // allows an unaligned start.
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    return true;
}

class Iconv {
public:
    Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str()))
    {
        // A throw here skips the destructor, so iconv_close never gets the failed descriptor.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert from " + from + " to " + to);
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

    // Converts as much of in as it can into out (appending). Returns 0 when
    // all of in was taken, else the errno that stopped it (EILSEQ, EINVAL);
    // in is advanced past what was taken.
    int convert(std::string& out, std::string_view& in)
    {
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        int stop = 0;
        while (srcLeft > 0) {
            const std::size_t start = out.size();
            // A guess, not a bound: if it proves too small, iconv stops with E2BIG and the loop
            // goes round with fresh room for what is left. Three bytes left give 28.
            const std::size_t room = srcLeft * 4 + 16;
            out.resize(start + room);
            char* dst = out.data() + start;
            std::size_t dstLeft = room;
            const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            // Cuts off the unused room, so the next round appends directly behind what was
            // written.
            out.resize(start + (room - dstLeft));
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                stop = errno;
                break;
            }
        }
        in.remove_prefix(in.size() - srcLeft);
        return stop;
    }

private:
    iconv_t cd_;
};
} // namespace

struct LocaleCodec::Handles {
    Iconv toUtf8;
    Iconv fromUtf8;
    Handles(const std::string& codeset) : toUtf8("UTF-8", codeset), fromUtf8(codeset, "UTF-8") {}
};

std::string currentCodeset()
{
    const char* name = nl_langinfo(CODESET);
    return name ? name : "";
}

// codeset_ must stay declared before utf8_, whose initialiser reads it. handles_ stays null for
// UTF-8, so the other methods test utf8_ before touching it.
LocaleCodec::LocaleCodec() : codeset_(currentCodeset()), utf8_(namesUtf8(codeset_))
{
    if (!utf8_)
        handles_ = std::make_unique<Handles>(codeset_);
}

// Defined here because unique_ptr needs the complete Handles to delete it.
LocaleCodec::~LocaleCodec() = default;

LocaleCodec& LocaleCodec::current()
{
    // The program sets its locale once at start; tests switch it, so look.
    thread_local std::unique_ptr<LocaleCodec> cached;
    // A changed character set replaces the object, so a reference from an earlier call must not be
    // kept across a locale switch.
    if (!cached || cached->codeset_ != currentCodeset())
        cached = std::make_unique<LocaleCodec>();
    return *cached;
}

void LocaleCodec::decode(ProgramText& text, std::string_view bytes)
{
    if (utf8_) {
        appendFromUtf8(text, bytes);
        return;
    }
    std::string& out = text.bytes_;
    // Every character set a glibc locale can name keeps ASCII as it is.
    if (isAscii(bytes)) {
        out.append(bytes);
        return;
    }
    Iconv& cd = handles_->toUtf8;
    cd.reset();
    while (!bytes.empty()) {
        if (cd.convert(out, bytes) == 0)
            break;
        // An undefined byte, or a sequence cut short by the end: keep it.
        const auto b = static_cast<std::uint8_t>(bytes.front());
        // ASCII is never escaped, so a low byte that stopped iconv goes in as itself.
        if (b >= 0x80)
            appendEscape(text, b);
        else
            out.push_back(char(b));
        bytes.remove_prefix(1);
        // The failed sequence may have left state behind that would garble the bytes after it.
        cd.reset();
    }
}

bool LocaleCodec::encodeRun(std::string& out, std::string_view utf8, bool lenient)
{
    if (isAscii(utf8)) {
        out.append(utf8);
        return true;
    }
    Iconv& cd = handles_->fromUtf8;
    while (!utf8.empty()) {
        if (cd.convert(out, utf8) == 0)
            break;
        if (!lenient)
            return false;
        // Steps over the whole character, so that iconv does not resume in the middle of it: a
        // euro sign without a place goes out as E2 82 AC. Where no valid sequence starts, one byte
        // is skipped, which keeps the loop moving.
        const std::size_t len = validSequenceLength(reinterpret_cast<const unsigned char*>(utf8.data()),
                                                          utf8.size());
        const std::size_t skip = len ? len : 1;
        out.append(utf8.data(), skip);
        utf8.remove_prefix(skip);
        cd.reset();
    }
    return true;
}

bool LocaleCodec::encode(std::string& out, ProgramTextView programText)
{
    return encodeWith(out, programText, false);
}

void LocaleCodec::encodeLenient(std::string& out, ProgramTextView programText)
{
    encodeWith(out, programText, true);
}

bool LocaleCodec::encodeWith(std::string& out, ProgramTextView text, bool lenient)
{
    if (utf8_) {
        appendToUtf8(out, text);
        return true;
    }
    const std::string_view programText = text.stored();
    handles_->fromUtf8.reset();
    // Runs of characters go through iconv; kept bytes go out as themselves.
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < programText.size()) {
        if (static_cast<unsigned char>(programText[i]) < 0x80) {
            ++i;
            continue;
        }
        const Unit u = nextUnit(text, i);
        if (!u.isByte) {
            i += u.length;
            continue;
        }
        // The run before the kept byte must go out first to keep the order; it may be empty. For
        // "a", ED B2 80, "b" this writes "a", then byte 80, and the next run starts at index 4.
        if (!encodeRun(out, programText.substr(runStart, i - runStart), lenient))
            return false;
        out.push_back(char(u.byte));
        i += u.length;
        runStart = i;
    }
    return encodeRun(out, programText.substr(runStart), lenient);
}

} // namespace sollumo::text
