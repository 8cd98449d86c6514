#pragma once
// File-system steps of reading and writing the playlist, on byte paths. Each
// returns 0 or the errno value that stopped it; the caller words the message.

#include <sys/types.h>

#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sollumo::files {

// Reads a regular file in pieces of about 1 MiB, passes times over (through
// one open descriptor), handing each piece to piece(pass, bytes). A folder
// fails the open with EISDIR.
struct ReadStatus {
    int error = 0;
    bool opened = false; // error came after a successful open
};
ReadStatus readInPieces(const std::string& path, int passes,
                        const std::function<void(int pass, std::string_view bytes)>& piece);

// Follows symbolic links from path to the name a write should replace (which
// may not exist yet). ELOOP after 40 links.
int resolveLinks(const std::string& path, std::string& target);

// The absolute path of target's folder with symbolic links resolved, joined
// with target's last component: names the same file whether it exists or not.
std::string canonicalPath(const std::string& target);

// Replaces target (already link-resolved) with new content: a new file beside it,
// written and flushed to disk, then renamed over it (staged_file.h: what a
// kill leaves, and how the next replacement clears it). An existing target
// must carry a write permission bit and be writable for this process; the new
// file takes its permission bits (and owner, where allowed). A new target gets
// newFileMode, or 0666 less the umask. beforeReplace runs once the new file is
// safely on disk; if it throws, the new file is removed and the exception
// passes. On any failure the old target is untouched.
// Only where the folder refuses a new file (EACCES, EPERM) and target is a
// regular file that may be written, target is written over in place instead:
// the content is measured first (produce runs twice) and its room reserved
// (written out with zeros where the file system cannot reserve), so a full
// disk still leaves the old file; beforeReplace runs before the old bytes are
// touched. A failed write or a kill midway then leaves it torn.
// Anything but a regular file at target (after links) is refused: EISDIR for
// a folder, EINVAL for a FIFO, device or socket. readInPieces refuses the same
// without opening them.
// The content comes from produce, which hands it to its sink piece by piece.
using Sink = std::function<void(std::string_view)>;
int replaceFile(const std::string& target, const std::function<void(const Sink&)>& produce,
                std::optional<mode_t> newFileMode = {}, const std::function<void()>& beforeReplace = {});

// Removes what killed replacements of target left beside it; replaceFile
// does this itself first.
void removeLeftovers(const std::string& target);

} // namespace sollumo::files
