#pragma once
// Reading a regular file in pieces, and telling a regular file from the rest.
// Paths are the file system's bytes; errors are errno values.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

namespace sollumo::files {

// 0 for a regular file; EISDIR for a folder; EINVAL for anything else (a
// FIFO, a device, a socket), which may block when opened, act on a device,
// or be replaced by a file where a rename lands on it.
int refuseNonRegular(const struct stat& st);

// Reads a regular file in pieces of about 1 MiB, passes times over (through
// one open descriptor), handing each piece to piece(pass, bytes), which
// returns 0 to go on or an errno value to stop the read with. Anything but a
// regular file is refused (refuseNonRegular) before it is opened.
struct ReadStatus {
    int error = 0;
    bool opened = false; // error came after a successful open
};
ReadStatus readInPieces(const std::string& path, int passes,
                        const std::function<int(int pass, std::string_view bytes)>& piece);

} // namespace sollumo::files
