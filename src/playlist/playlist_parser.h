#pragma once
// Reading the playlist file's bytes as they come, in pieces of any size (the
// file is read in 1 MiB pieces, so a large playlist is never held whole in
// memory beside its tree). Fed all at once or byte by byte, the result is the
// same: the line-break rules hold across the pieces' edges.

#include "exceptions.h"
#include "locale_codec.h"
#include "playlist_tree.h"

#include <optional>
#include <string>
#include <string_view>

namespace sollumo::playlist {

enum class Preamble { None, Utf8, Utf16Le, Utf16Be };
// The preamble bytes starts with, removed from bytes.
Preamble takePreamble(std::string_view& bytes);

// How many LF bytes: with one more, the most lines a piece can end (for
// sizing the tree ahead).
std::size_t countLineFeeds(std::string_view bytes);

class PlaylistParser {
public:
    // Appends to tree (the caller empties it first); codec is used while
    // this parser lives.
    PlaylistParser(PlaylistTree& tree, text::LocaleCodec& codec);

    // Both stop at a line indented more than one level below the line
    // before it: the nodes before it stay, the parser takes nothing more,
    // returns false from now on, and failure() holds ETreeViewError
    // "Invalid level (%d) for item "%s"" for the caller to throw.
    bool feed(std::string_view bytes);
    // The end of the file: a last line without a break is taken now.
    bool finish();
    const std::optional<ETreeViewError>& failure() const { return failure_; }

private:
    void feedLines(std::string_view data);
    void takeLine(std::string_view raw);
    void decode(text::ProgramText& out, std::string_view raw);

    PlaylistTree& tree_;
    text::LocaleCodec& codec_;
    bool decided_ = false;   // preamble known
    Preamble preamble_ = Preamble::None;
    std::string head_;       // first bytes until the preamble is known
    std::string wide_;       // a UTF-16 file, kept whole until the end
    std::string pending_;    // a line not yet ended
    bool skipLf_ = false;    // the last piece ended in CR: an LF next is part of it
    std::optional<ETreeViewError> failure_;
    text::ProgramText decoded_;
    NodeId previous_ = kNoNode;
    std::size_t previousLevel_ = 0;
};

} // namespace sollumo::playlist
