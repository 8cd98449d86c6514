#include "file_replace.h"

#include "path_parts.h"
#include "file_reading.h"
#include "staged_file.h"
#include "unique_fd.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

namespace sollumo::files {
namespace {

int writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int checkWritable(const std::string& target, const struct stat& st)
{
    if (const int e = refuseNonRegular(st))
        return e;
    // Root passes every permission check of the kernel, and a rename does not
    // ask the file at all: a file with no write bit is read-only for everyone.
    if ((st.st_mode & 0222) == 0)
        return EACCES;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

struct Written {
    int error = 0;
    off_t bytes = 0;
};

// Hands produce a sink that writes each piece at fd's offset; the first
// failed write stops it.
Written writeProduced(int fd, const Produce& produce)
{
    Written written;
    written.error = produce([&](std::string_view piece) {
        if (const int e = writeAll(fd, piece))
            return e;
        written.bytes += static_cast<off_t>(piece.size());
        return 0;
    });
    return written;
}

// Takes room for size bytes in fd's file before its old bytes are touched.
// Where the file system reserves none (EOPNOTSUPP: NFS 3, FUSE), what lies
// beyond the old end is written out with zeros and flushed instead, so a full
// disk shows here; the caller cuts the file back to its old length on failure.
// (A file system that compresses or shares blocks may still take zeros for
// free; there a full disk can yet come later.)
int reserve(int fd, off_t oldSize, off_t size)
{
    if (size <= 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    if (size <= oldSize)
        return 0; // the old bytes' own blocks hold the new ones
    if (::lseek(fd, oldSize, SEEK_SET) < 0)
        return errno;
    static const std::string zeros(1 << 16, '\0');
    for (off_t left = size - oldSize; left > 0;) {
        const auto n = std::min<off_t>(left, static_cast<off_t>(zeros.size()));
        if (const int e = writeAll(fd, std::string_view(zeros).substr(0, static_cast<std::size_t>(n))))
            return e;
        left -= n;
    }
    if (::fsync(fd) != 0 || ::lseek(fd, 0, SEEK_SET) < 0)
        return errno;
    return 0;
}

// For a folder that refuses new files, the one way left: write over the file
// itself. A kill or a failed write midway leaves it torn, so this serves only
// where a replacement cannot be made. The content is measured first and its
// room taken on disk before the old bytes are touched, so a full disk is
// refused with the file as it was; the old tail is cut off at the end.
int rewriteInPlace(const std::string& target, const Produce& produce, const std::function<int()>& beforeReplace)
{
    off_t size = 0;
    if (const int e = produce([&](std::string_view piece) {
            size += static_cast<off_t>(piece.size());
            return 0;
        }))
        return e;
    sys::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return errno;
    // The room is taken past the end (KEEP_SIZE, unseen by readers, or
    // written out where that is missing); cutting the file at its own length
    // gives back what was not used.
    struct Reservation {
        int fd;
        off_t oldSize;
        bool kept = false;
        ~Reservation()
        {
            if (!kept)
                (void)::ftruncate(fd, oldSize);
        }
    } reservation{fd.get(), st.st_size};
    if (const int e = reserve(fd.get(), st.st_size, size))
        return e;
    if (const int e = beforeReplace ? beforeReplace() : 0)
        return e;
    reservation.kept = true;
    const Written written = writeProduced(fd.get(), produce);
    if (written.error)
        return written.error;
    if (::ftruncate(fd.get(), written.bytes) != 0 || ::fsync(fd.get()) != 0)
        return errno;
    return fd.close();
}

// The one place the strategy is chosen (the table in file_replace.h), by
// trying them in its order. exists: the target is there (a regular file this
// process may write, as replaceFile has checked).
struct Choice {
    Strategy strategy = Strategy::UnnamedLinkedIn;
    std::optional<StagedFile> staged; // for the first two
    int error = 0;                    // none of them can serve
};
Choice chooseStrategy(const std::string& dir, const std::string& base, mode_t mode, bool exists)
{
    int error = 0;
    if (StagedFile unnamed = StagedFile::createUnnamed(dir, base, mode, error))
        return {Strategy::UnnamedLinkedIn, std::move(unnamed), 0};
    if (!error) {
        if (StagedFile named = StagedFile::createNamed(dir, base, mode, error))
            return {Strategy::NamedUnderLock, std::move(named), 0};
    }
    // A folder that takes no new file, holding a file that may be written
    // (replaceFile has checked that).
    if (exists && (error == EACCES || error == EPERM))
        return {Strategy::RewriteInPlace, std::nullopt, 0};
    return {Strategy::UnnamedLinkedIn, std::nullopt, error};
}

} // namespace

int resolveLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0)
            return errno;
        link.resize(static_cast<std::size_t>(n));
        // An absolute link, or one met at a name without a folder, is the
        // whole next path; a relative one is read from the link's folder.
        if ((!link.empty() && link.front() == '/') || target.find('/') == std::string::npos)
            target = link;
        else
            target = sys::joinPath(sys::splitPath(target).first, link);
    }
    return ELOOP;
}

std::string canonicalPath(const std::string& target)
{
    const auto [dir, base] = sys::splitPath(target);
    char* resolved = ::realpath(dir.c_str(), nullptr);
    if (!resolved)
        return target;
    std::string result(resolved);
    std::free(resolved);
    return sys::joinPath(result, base);
}

void removeLeftovers(const std::string& target)
{
    const auto [dir, base] = sys::splitPath(target);
    removeLeftoversIn(dir, base);
}

int replaceFile(const std::string& target, const Produce& produce, std::optional<mode_t> newFileMode,
                const std::function<int()>& beforeReplace)
{
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return errno;
    if (exists) {
        if (const int e = checkWritable(target, old))
            return e;
    }

    const auto [dir, base] = sys::splitPath(target);
    removeLeftoversIn(dir, base);
    // A replacement starts private to this user and gets the old file's owner
    // and mode before its first byte: made 0666 less the umask, a named one
    // could be opened by others, and keep that access, before it is narrowed
    // to a 0600 playlist's mode. A new file starts with its own final mode
    // (less the umask), so it is never more open than it ends.
    Choice choice = chooseStrategy(dir, base, exists ? 0600 : newFileMode.value_or(0666), exists);
    if (choice.error)
        return choice.error;
    if (choice.strategy == Strategy::RewriteInPlace)
        return rewriteInPlace(target, produce, beforeReplace);
    StagedFile& staged = *choice.staged;
    if (exists) {
        // Best effort: a file system without owners or modes (vfat) refuses,
        // and that must not stop the save.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(staged.fd(), old.st_uid, old.st_gid);
        (void)::fchmod(staged.fd(), old.st_mode & 07777);
    } else if (newFileMode) {
        (void)::fchmod(staged.fd(), *newFileMode);
    }

    if (const int e = writeProduced(staged.fd(), produce).error)
        return e;
    if (::fsync(staged.fd()) != 0)
        return errno;
    if (const int e = beforeReplace ? beforeReplace() : 0)
        return e;
    if (const int e = staged.renameOver(target))
        return e;

    // Make the rename itself durable. Some file systems cannot sync a folder;
    // the content is already safe either way.
    sys::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        (void)::fsync(folder.get());
    return 0;
}

} // namespace sollumo::files
