/*
 * Turns bytes arriving in pieces into tree nodes, one per line. The first bytes settle the
 * preamble; after that, UTF-16 input is gathered until finish, while other input is split into
 * lines at once. Each line's indent is compared with the previous line's level to find its parent.
 * Feed calls must come in file order and finish last, since unfinished lines and a CR at a piece's
 * edge are carried between calls.
 */
#include "playlist_parser.h"

#include "exceptions.h"
#include "program_text.h"
#include "text_codec.h"

#include <algorithm>
#include <cstring>

namespace sollumo::playlist {

Preamble takePreamble(std::string_view& bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        return Preamble::Utf8;
    }
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        return Preamble::Utf16Le;
    }
    if (bytes.starts_with("\xFE\xFF")) {
        bytes.remove_prefix(2);
        return Preamble::Utf16Be;
    }
    return Preamble::None;
}

std::size_t countLineFeeds(std::string_view bytes)
{
    std::size_t n = 0;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    // At the end the remaining length is 0, so memchr finds nothing and the loop stops.
    while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        ++n;
        p = static_cast<const char*>(hit) + 1;
    }
    return n;
}

PlaylistParser::PlaylistParser(PlaylistTree& tree, text::LocaleCodec& codec) : tree_(tree), codec_(codec) {}

bool PlaylistParser::feed(std::string_view bytes)
{
    if (failure_ || bytes.empty())
        return !failure_;
    if (!decided_) {
        // Up to three bytes are needed to tell the preambles apart.
        head_.append(bytes);
        // A shorter input stays in head_, and finish decides on what there is.
        if (head_.size() < 3)
            return true;
        // The local string owns the bytes that rest views during the nested call, which goes one
        // level deep because decided_ is now set.
        std::string head = std::move(head_);
        std::string_view rest = head;
        preamble_ = takePreamble(rest);
        decided_ = true;
        return feed(rest);
    }
    // A piece may end inside a UTF-16 code unit or surrogate pair, so conversion waits for the
    // whole text.
    if (preamble_ == Preamble::Utf16Le || preamble_ == Preamble::Utf16Be)
        wide_.append(bytes);
    else
        feedLines(bytes);
    return !failure_;
}

bool PlaylistParser::finish()
{
    if (failure_)
        return false;
    if (!decided_) {
        std::string head = std::move(head_);
        std::string_view rest = head;
        preamble_ = takePreamble(rest);
        decided_ = true;
        feed(rest);
    }
    if (preamble_ == Preamble::Utf16Le || preamble_ == Preamble::Utf16Be) {
        text::ProgramText text;
        text::appendFromUtf16(text, wide_, preamble_ == Preamble::Utf16Be);
        // Swapping with an empty string frees the buffer before the nodes are built; clear() would
        // usually keep its capacity.
        std::string().swap(wide_);
        feedLines(text.stored());
    }
    // Text ending in a line break leaves pending_ empty, so no extra node follows the last line.
    if (!pending_.empty() && !failure_) {
        takeLine(pending_);
        pending_.clear();
    }
    tree_.shrinkToFit();
    return !failure_;
}

// Lines end at CR, LF or CR LF. The next CR and LF found are remembered, so
// a piece of CR-only lines is not scanned again for every line.
void PlaylistParser::feedLines(std::string_view data)
{
    std::size_t pos = 0;
    // An empty piece leaves the flag set for the next one.
    if (skipLf_ && !data.empty()) {
        skipLf_ = false;
        if (data.front() == '\n')
            pos = 1;
    }
    auto find = [&](char c, std::size_t from) {
        const void* hit = std::memchr(data.data() + from, c, data.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data.data()) : data.size();
    };
    std::size_t nextLf = find('\n', pos);
    std::size_t nextCr = find('\r', pos);
    while (pos < data.size() && !failure_) {
        // A remembered position is searched for again only once pos has passed it. With "a\r\nb",
        // LF is at 2 and CR at 1; after "a" pos is 3, both searches give 4, the size, and "b" goes
        // to pending_.
        if (nextLf < pos)
            nextLf = find('\n', pos);
        if (nextCr < pos)
            nextCr = find('\r', pos);
        const std::size_t end = std::min(nextLf, nextCr);
        if (end == data.size()) {
            pending_.append(data.substr(pos));
            return;
        }
        const std::string_view line = data.substr(pos, end - pos);
        // A line lying wholly in this piece is taken straight from it, without a copy into
        // pending_.
        if (pending_.empty()) {
            takeLine(line);
        } else {
            pending_.append(line);
            takeLine(pending_);
            pending_.clear();
        }
        pos = end + 1;
        if (data[end] == '\r') {
            if (pos == data.size())
                skipLf_ = true;
            else if (data[pos] == '\n')
                ++pos;
        }
    }
}

// Gets a whole line at a time, so a character split between two pieces has already been joined in
// pending_.
void PlaylistParser::decode(text::ProgramText& out, std::string_view raw)
{
    switch (preamble_) {
    case Preamble::None:
        codec_.decode(out, raw);
        break;
    case Preamble::Utf8:
        text::appendFromUtf8(out, raw);
        break;
    default: // UTF-16, already program text
        out.append(text::ProgramTextView::adopt(raw));
        break;
    }
}

void PlaylistParser::takeLine(std::string_view raw)
{
    std::size_t level = 0;
    // A TAB and a space each count as one level. An empty line is not skipped: it becomes a node
    // with empty text at level 0.
    while (level < raw.size() && (raw[level] == '\t' || raw[level] == ' '))
        ++level;
    decoded_.clear();
    decode(decoded_, raw.substr(level));

    NodeId under = kNoNode;
    if (previous_ == kNoNode) {
        level = 0; // the first line stands at the top, whatever its indent
    } else if (level == previousLevel_ + 1) {
        under = previous_;
    } else if (level <= previousLevel_) {
        // Climbs from the previous node to its ancestor at this line's level, whose parent takes
        // the new node. From level 3 to level 1 that is two steps up; at an equal level there are
        // none.
        NodeId sibling = previous_;
        for (std::size_t up = previousLevel_; up > level; --up)
            sibling = tree_.parent(sibling);
        under = tree_.parent(sibling);
    } else {
        // finish returns early after a failure, so the spare room is given back here.
        tree_.shrinkToFit();
        failure_.emplace(QStringLiteral("Invalid level (%1) for item \"%2\"")
                             .arg(QString::number(level), text::displayText(decoded_)));
        return;
    }
    previous_ = tree_.append(under, decoded_);
    previousLevel_ = level;
}

} // namespace sollumo::playlist
