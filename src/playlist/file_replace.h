#pragma once
// File-system steps of reading and writing the playlist, on byte paths. Each
// returns 0 or the errno value that stopped it; the caller words the message.

#include <sys/types.h>

#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sollumo::playlist::fs {

struct ReadResult {
    int error = 0;
    bool opened = false; // error came after a successful open
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};
// Reads a whole regular file (a directory fails the open with EISDIR).
ReadResult readWholeFile(const std::string& path);

// Follows symbolic links from path to the name a write should replace (which
// may not exist yet). ELOOP after 40 links.
int resolveLinks(const std::string& path, std::string& target);

// The absolute path of target's folder with symbolic links resolved, joined
// with target's last component: names the same file whether it exists or not.
std::string canonicalPath(const std::string& target);

// Replaces target (already link-resolved) with bytes: a new file beside it,
// written and flushed to disk, then renamed over it. An existing target must
// carry a write permission bit and be writable for this process; the new file
// takes its permission bits (and owner, where allowed). A new target gets
// newFileMode, or 0666 less the umask. beforeReplace runs once the new file
// is safely on disk; if it throws, the new file is removed and the exception
// passes. On any failure the old target is untouched.
int replaceFile(const std::string& target, std::string_view bytes, std::optional<mode_t> newFileMode = {},
                const std::function<void()>& beforeReplace = {});

} // namespace sollumo::playlist::fs
