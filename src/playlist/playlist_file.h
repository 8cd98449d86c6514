#pragma once
// The playlist file: read once at start, rewritten whole after each
// successful selection and each deletion. The byte format is in
// playlist_format.h; this adds the file system.
//
// Paths are program text (program_text.h), relative ones resolved against the
// current directory at each call. Messages name the full path: the current
// directory joined with the relative path.
//
// Writing never leaves a short or torn file in place of a good one: the bytes
// go to a new file beside the playlist, are flushed to disk, and only then
// take the playlist's name. A save killed midway leaves at most one hidden
// file beside the playlist, which the next save removes. A symbolic link is
// followed, so the link keeps pointing at the same file, which receives the
// content; that file keeps its permission bits (and, where allowed, its
// owner). A playlist without any write permission bit is never replaced, not
// even by root. In a folder that takes no new file, a playlist that may be
// written is written over in place: a full disk still leaves it as it was,
// but a kill midway there leaves it torn.
//
// A read that stopped at a bad line is remembered by the PlaylistFile that
// read it. Its next save to that same file first keeps the file as it was, as
// "<name>.bak" beside it (replacing an older one), so the lines that were not
// read are not lost without trace; then the mark is cleared, as it is by a
// complete read. Where the copy cannot stand beside the file it goes to the
// user's state folder under a dated name (kept_original.h), and the user is
// told where. Callers just load and save, on one thread at a time (the
// window saves on a writer thread, playlist_saver.h); tell is called on the
// thread that saves.

#include "playlist_tree.h"
#include "program_text.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace sollumo::playlist {

// Resolved against the current directory at each read and write.
inline constexpr text::ProgramTextView kPlaylistPath = "Resource/Playlist/Playlist.txt";

// One playlist file, named by a path in program text (kPlaylistPath in the
// window). Holds no nodes: the tree is the caller's.
class PlaylistFile {
public:
    // tell shows the user a message that is no failure (where the file as it
    // was went after a partial read); without it nothing is told.
    using Tell = std::function<void(const QString&)>;
    explicit PlaylistFile(text::ProgramTextView path = kPlaylistPath, Tell tell = {})
        : path_(path), tell_(std::move(tell))
    {
    }

    // Replaces the tree's content with the file's nodes.
    // Throws EFOpenError "Cannot open file "%s". %s" (tree left empty),
    // EReadError "Stream read error" when reading fails after the open (tree
    // empty), or ETreeViewError "Invalid level (%d) for item "%s"" (nodes
    // before the bad line kept; the next save keeps a backup first, see above).
    void load(PlaylistTree& tree);

    // Writes the whole tree. Throws EFCreateError "Cannot create file "%s". %s"
    // when the file cannot be created, written, flushed or replaced (naming
    // the backup's path beside the file, with the reason it failed there, when
    // the backup fails in both places); the old file is then intact and the
    // tree unchanged. A backup kept in the state folder is told once saved.
    // A FIFO, device or socket at the path (after links) is refused, by both
    // calls, with "Invalid argument", without opening it.
    void save(const PlaylistTree& tree);

private:
    text::ProgramText path_;
    Tell tell_;
    // After a read that stopped at a bad line: the canonical file-system path
    // of the file that still holds the unread lines; empty otherwise.
    std::string pendingBackup_;
};

// The full path used in messages: the current directory joined with path
// (path itself when absolute), as display text.
QString fullPathForMessage(text::ProgramTextView path);

} // namespace sollumo::playlist
