#include "playlist_format.h"

#include "playlist_parser.h"
#include "program_text.h"
#include "text_codec.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sollumo::playlist {

bool canHoldText(text::ProgramTextView programText) noexcept
{
    const std::string_view bytes = programText.stored();
    if (bytes.find_first_of("\r\n") != std::string_view::npos)
        return false;
    return bytes.empty() || (bytes.front() != '\t' && bytes.front() != ' ');
}

void parsePlaylist(PlaylistTree& tree, std::string_view bytes, text::LocaleCodec& codec)
{
    // Lines ended by LF give the node count; the arena needs no more than the bytes.
    const std::size_t lines = countLineFeeds(bytes) + 1;
    tree.reserve(tree.count() + lines, bytes.size());
    PlaylistParser parser(tree, codec);
    if (!parser.feed(bytes) || !parser.finish())
        throw *parser.failure();
}

namespace {
constexpr std::size_t kPieceBytes = 1 << 20;

// Appends node's text in the locale's character set. False when the text
// holds a character the character set cannot hold, or kept bytes that it
// would read back as characters (or join with their neighbours): such text
// would not come back the same; UTF-8 with its preamble keeps it apart.
bool appendInLocale(std::string& out, text::ProgramTextView text, text::LocaleCodec& codec, text::ProgramText& scratch)
{
    const std::size_t start = out.size();
    if (!codec.encode(out, text))
        return false;
    if (text.stored().find('\xED') == std::string_view::npos)
        return true;
    scratch.clear();
    codec.decode(scratch, std::string_view(out).substr(start));
    return scratch == text;
}
} // namespace

int writePlaylist(const PlaylistTree& tree, text::LocaleCodec& codec, const std::function<int(std::string_view)>& sink)
{
    if (tree.empty())
        return 0;
    std::string piece;
    text::ProgramText scratch;
    bool asUtf8 = codec.isUtf8();
    if (!asUtf8) {
        // A first pass decides: one node that does not fit sends the whole
        // file to UTF-8. So does a first text whose bytes the reader would
        // take for a preamble (CP1251 "яю" is FF FE).
        bool fits = true;
        bool first = true;
        tree.forEachPreOrder([&](NodeId node, int) {
            if (!fits)
                return;
            piece.clear();
            fits = appendInLocale(piece, tree.text(node), codec, scratch);
            if (std::exchange(first, false)) {
                piece.append("\r\n");
                std::string_view start = piece;
                fits = fits && takePreamble(start) == Preamble::None;
            }
        });
        asUtf8 = !fits;
        piece.clear();
    }
    piece.reserve(std::min(kPieceBytes + 4096, tree.textBytes() + 3 * tree.count() + 8));
    if (asUtf8)
        piece.append("\xEF\xBB\xBF");
    int error = 0;
    tree.forEachPreOrder([&](NodeId node, int level) {
        if (error)
            return; // the walk has no way out; what is left is skipped
        piece.append(static_cast<std::size_t>(level), '\t');
        if (asUtf8)
            text::appendToUtf8(piece, tree.text(node));
        else
            appendInLocale(piece, tree.text(node), codec, scratch);
        piece.append("\r\n");
        if (piece.size() >= kPieceBytes) {
            error = sink(piece);
            piece.clear();
        }
    });
    if (!error && !piece.empty())
        error = sink(piece);
    return error;
}

std::string encodePlaylist(const PlaylistTree& tree, text::LocaleCodec& codec)
{
    std::string out;
    out.reserve(tree.empty() ? 0 : tree.textBytes() + 3 * tree.count() + 3);
    writePlaylist(tree, codec, [&](std::string_view piece) {
        out.append(piece);
        return 0;
    });
    return out;
}

} // namespace sollumo::playlist
