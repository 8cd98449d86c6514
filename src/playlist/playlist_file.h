#pragma once
// The playlist file: read once at start, rewritten whole after each
// successful selection and each deletion.

#include "playlist_tree.h"

#include <string_view>

namespace sollumo::playlist {

// Resolved against the current directory at each read and write.
inline constexpr std::string_view kPlaylistPath = "Resource/Playlist/Playlist.txt";

// Replaces the tree's content with the file's nodes.
// Throws EFOpenError (tree left empty) or ETreeViewError (nodes before the
// bad line kept).
void loadFromFile(PlaylistTree& tree, std::string_view path);

// Writes the whole tree. Throws EFCreateError; the old file is then intact.
void saveToFile(const PlaylistTree& tree, std::string_view path);

} // namespace sollumo::playlist
