#pragma once
// The playlist file's bytes to a tree and back, in memory; playlist_file.h
// adds the file system. The format: an optional preamble (EF BB BF, FF FE or
// FE FF; without one the text is in the locale's character set), one line per
// node in pre-order, each indented by its level, lines ended by CR, LF or
// CR LF. Written: TABs for the level, the text, CR LF; the UTF-8 preamble when
// the locale's character set is UTF-8 and the tree is not empty.

#include "locale_codec.h"
#include "playlist_tree.h"

#include <functional>
#include <string>
#include <string_view>

namespace sollumo::playlist {

// Whether a node's text comes back from the file as it went in. A line break
// (CR or LF) anywhere would split it into more lines, and a leading TAB or
// space would be read as a level: such a text cannot be held, and every way
// a text comes into the tree (a drop, the add dialog, an edit in place) turns
// it away.
bool canHoldText(text::ProgramTextView programText) noexcept;

// Appends the file's nodes to tree (the caller empties it first). Throws
// ETreeViewError "Invalid level (%d) for item "%s"" at a line indented more
// than one level below the line before it; the nodes before it stay.
void parsePlaylist(PlaylistTree& tree, std::string_view bytes, text::LocaleCodec& codec);

// The file's bytes for tree. When a node's text holds a character the
// locale's character set cannot hold, or kept bytes (text_codec.h) that it
// would read back as characters, the whole file is written as UTF-8 with its
// preamble instead, which the reader takes back unchanged.
std::string encodePlaylist(const PlaylistTree& tree, text::LocaleCodec& codec);
// The same bytes, handed to sink in consecutive pieces of about 1 MiB, so
// that a large playlist is written without a copy of the whole file in memory.
// A sink returns 0 to go on, or an errno value (a failed write), which stops
// the writing and is returned; 0 when all was handed over.
int writePlaylist(const PlaylistTree& tree, text::LocaleCodec& codec, const std::function<int(std::string_view)>& sink);

} // namespace sollumo::playlist
