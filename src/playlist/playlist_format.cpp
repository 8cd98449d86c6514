#include "playlist_format.h"

#include "exceptions.h"
#include "program_text.h"
#include "text_codec.h"

#include <cstring>

namespace sollumo::playlist {
namespace {

enum class Encoding { Locale, Utf8, Utf16Le, Utf16Be };

Encoding detect(std::string_view& bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        return Encoding::Utf8;
    }
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        return Encoding::Utf16Le;
    }
    if (bytes.starts_with("\xFE\xFF")) {
        bytes.remove_prefix(2);
        return Encoding::Utf16Be;
    }
    return Encoding::Locale;
}

std::size_t countLineFeeds(std::string_view text)
{
    std::size_t n = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        ++n;
        p = static_cast<const char*>(hit) + 1;
    }
    return n;
}

// Splits into lines at CR, LF and CR LF. Finds each break with memchr and
// remembers the next CR and LF found, so a file of CR-only lines is not
// scanned again for every line.
class LineSplitter {
public:
    explicit LineSplitter(std::string_view text) : text_(text), nextLf_(find('\n')), nextCr_(find('\r')) {}

    bool next(std::string_view& line)
    {
        if (pos_ >= text_.size())
            return false;
        if (nextLf_ < pos_)
            nextLf_ = find('\n');
        if (nextCr_ < pos_)
            nextCr_ = find('\r');
        const std::size_t end = std::min(nextLf_, nextCr_);
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        if (end == nextCr_ && pos_ < text_.size() && text_[pos_] == '\n')
            ++pos_;
        return true;
    }

private:
    std::size_t find(char c) const
    {
        const void* hit = std::memchr(text_.data() + pos_, c, text_.size() - pos_);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
    }

    std::string_view text_;
    std::size_t pos_ = 0; // declared before the two below: find() reads it
    std::size_t nextLf_;
    std::size_t nextCr_;
};

} // namespace

void parsePlaylist(PlaylistTree& tree, std::string_view bytes, LocaleCodec& codec)
{
    const Encoding encoding = detect(bytes);
    std::string wide; // UTF-16 files are made program text first
    if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be) {
        text::appendFromUtf16(wide, bytes, encoding == Encoding::Utf16Be);
        bytes = wide;
    }
    auto decode = [&](std::string& out, std::string_view raw) {
        switch (encoding) {
        case Encoding::Locale:
            codec.decode(out, raw);
            break;
        case Encoding::Utf8:
            text::appendFromUtf8(out, raw);
            break;
        default:
            out.append(raw);
            break;
        }
    };

    tree.reserve(tree.count() + countLineFeeds(bytes) + 1, bytes.size());

    LineSplitter lines(bytes);
    std::string_view line;
    std::string decoded;
    NodeId previous = kNoNode;
    std::size_t previousLevel = 0;
    while (lines.next(line)) {
        std::size_t level = 0;
        while (level < line.size() && (line[level] == '\t' || line[level] == ' '))
            ++level;
        decoded.clear();
        decode(decoded, line.substr(level));

        NodeId under = kNoNode;
        if (previous == kNoNode) {
            level = 0; // the first line stands at the top, whatever its indent
        } else if (level == previousLevel + 1) {
            under = previous;
        } else if (level <= previousLevel) {
            NodeId sibling = previous;
            for (std::size_t up = previousLevel; up > level; --up)
                sibling = tree.parent(sibling);
            under = tree.parent(sibling);
        } else {
            tree.shrinkToFit();
            throw ETreeViewError(QStringLiteral("Invalid level (%1) for item \"%2\"")
                                     .arg(QString::number(level), displayText(decoded)));
        }
        previous = tree.append(under, decoded);
        previousLevel = level;
    }
    tree.shrinkToFit();
}

std::string encodePlaylist(const PlaylistTree& tree, LocaleCodec& codec)
{
    std::string out;
    if (tree.empty())
        return out;
    std::string check;
    auto encodeAll = [&](bool asUtf8) {
        out.clear();
        out.reserve(tree.textBytes() + 3 * tree.count() + 3);
        if (asUtf8)
            out.append("\xEF\xBB\xBF");
        bool fits = true;
        tree.forEachPreOrder([&](NodeId node, int level) {
            if (!fits)
                return;
            out.append(static_cast<std::size_t>(level), '\t');
            const std::string_view text = tree.text(node);
            if (asUtf8) {
                text::appendToUtf8(out, text);
            } else {
                const std::size_t start = out.size();
                fits = codec.encode(out, text);
                // Kept bytes that the character set would read as characters
                // (or join with their neighbours) would not come back as the
                // same text; UTF-8 with its preamble keeps them apart.
                if (fits && text.find('\xED') != std::string_view::npos) {
                    check.clear();
                    codec.decode(check, std::string_view(out).substr(start));
                    fits = check == text;
                }
            }
            out.append("\r\n");
        });
        return fits;
    };
    if (!encodeAll(codec.isUtf8()))
        encodeAll(true);
    return out;
}

} // namespace sollumo::playlist
