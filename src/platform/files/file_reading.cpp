/*
 * Reads a regular file one or more times through one descriptor and one reused buffer, passing
 * each chunk to a callback. The file type is checked by path and again on the descriptor; each
 * later pass rewinds first. The first error, from the system or the callback, ends the whole read.
 */
#include "file_reading.h"

#include "unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace sollumo::files {

int refuseNonRegular(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

ReadStatus readInPieces(const std::string& path, int passes,
                        const std::function<int(int pass, std::string_view bytes)>& piece)
{
    ReadStatus r;
    // Looked at before the open, which would wait for a FIFO's writer; and
    // again after it, in case the name changed hands in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        r.error = errno;
        return r;
    }
    if ((r.error = refuseNonRegular(st)))
        return r;
    // O_NONBLOCK keeps this open from waiting if a FIFO has taken the name since the stat.
    sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        r.error = errno;
        return r;
    }
    if ((r.error = refuseNonRegular(st)))
        return r;
    r.opened = true;
    // The extra byte lets one read take a whole small file: 10000 bytes get a 10001-byte buffer,
    // an empty file 4096, a 5 MiB file 1 MiB.
    const std::size_t size = std::min<std::size_t>(1 << 20, static_cast<std::size_t>(st.st_size) + 1);
    const std::size_t capacity = std::max<std::size_t>(size, 4096);
    const auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0 && ::lseek(fd.get(), 0, SEEK_SET) != 0) {
            r.error = errno;
            return r;
        }
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer.get(), capacity);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                r.error = errno;
                return r;
            }
            if (n == 0)
                break;
            if ((r.error = piece(pass, std::string_view(buffer.get(), static_cast<std::size_t>(n)))))
                return r;
        }
    }
    return r;
}

} // namespace sollumo::files
