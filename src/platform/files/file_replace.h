#pragma once
// Durable replacement of a file: the new content reaches the disk whole before
// it takes the file's name, so a kill, a crash or a full disk at any moment
// leaves the old content or the new, never a mix. Paths are the file system's
// bytes; every call returns 0 or the errno value that stopped it (the caller
// words the message) and throws nothing of its own.
//
// The three strategies, in the order they are tried (chooseStrategy in
// file_replace.cpp is the one place that picks):
//
// | strategy          | used when                                  | a kill midway leaves              |
// |-------------------|--------------------------------------------|-----------------------------------|
// | UnnamedLinkedIn   | the folder makes unnamed files (O_TMPFILE: | the old file, nothing beside it   |
// |                   | ext4, xfs, btrfs, tmpfs) and /proc is there|                                   |
// | NamedUnderLock    | it makes none (vfat, network file systems):| the old file and a hidden locked  |
// |                   | a hidden name, locked from its creation    | name, removed by the next save    |
// | RewriteInPlace    | the folder takes no new file (EACCES,      | a torn file; a full disk still    |
// |                   | EPERM) but the regular file may be written | leaves the old one (room reserved)|
//
// staged_file.h has the rules of the hidden names and their locks.
//
// Why not QSaveFile: it writes a temporary file and renames it, as the first
// two rows do, but it gives the new file the old one's permissions and not
// its owner, does not sync the folder after the rename (a crash can undo
// it), reserves no room before its direct-write fallback truncates the file,
// and leaves the temporary files of a killed save for ever. Its names are
// QString, where ours are bytes that may not decode. Here the owner and mode
// are kept, links are followed to the file they name, the folder is synced,
// room is reserved, and leftovers of killed saves are removed.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sollumo::files {

enum class Strategy {
    UnnamedLinkedIn, // an O_TMPFILE file, linked in under a hidden name just before the rename
    NamedUnderLock,  // a hidden name created at once, flock()ed until it is renamed or removed
    RewriteInPlace,  // the file itself, written over after its room is reserved
};

// Follows symbolic links from path to the name a write should replace (which
// may not exist yet). ELOOP after 40 links.
int resolveLinks(const std::string& path, std::string& target);

// The absolute path of target's folder with symbolic links resolved, joined
// with target's last component: names the same file whether it exists or not.
std::string canonicalPath(const std::string& target);

// The content of a replacement comes from a Produce, which hands it to its
// Sink piece by piece. A sink returns 0, or the errno value of a failed
// write, which the producer returns at once; a producer's own failure is an
// errno value too.
using Sink = std::function<int(std::string_view)>;
using Produce = std::function<int(const Sink&)>;

// Replaces target (already link-resolved) with the produced content. Anything
// but a regular file at target is refused: EISDIR for a folder, EINVAL for a
// FIFO, device or socket. An existing target must carry a write permission
// bit and be writable for this process; the new content keeps its permission
// bits (and owner, where allowed), given before its first byte to a file made
// 0600, so no other user can open it meanwhile. A new target gets
// newFileMode, or 0666 less the umask. beforeReplace runs once the new content is safely on disk
// (for RewriteInPlace: once its room is reserved, before the old bytes are
// touched); an errno value from it stops the replacement with the old target
// untouched. On any failure before the rename (or the first write in place)
// the old target is untouched.
// RewriteInPlace measures the content first (produce runs twice) and
// reserves its room, writing it out with zeros where the file system cannot
// reserve, so a full disk is refused with the file as it was; a failed write
// or a kill during the rewrite leaves it torn.
int replaceFile(const std::string& target, const Produce& produce, std::optional<mode_t> newFileMode = {},
                const std::function<int()>& beforeReplace = {});

// Removes what killed replacements of target left beside it; replaceFile
// does this itself first.
void removeLeftovers(const std::string& target);

} // namespace sollumo::files
