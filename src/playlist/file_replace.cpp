/*
 * Reads files piece by piece, and replaces a file by writing a new one beside it and renaming that
 * over the target. A caller follows symbolic links with resolveLinks first, because rename would
 * replace a link itself rather than the file it leads to. replaceFile then checks the target,
 * creates the temporary file, lets the caller's function fill it through a sink, syncs, closes and
 * renames. Until the rename the target is untouched, and any failure removes the temporary file.
 * Errors are errno values, with 0 for success.
 */
#include "file_replace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace sollumo::playlist::fs {
namespace {

// Sole owner of a descriptor; -1 means none, since 0 is a valid descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and reports the result: a delayed write error may show here.
    int close()
    {
        // Gives up the descriptor before closing it, so the destructor cannot close the same
        // number a second time.
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int fd_;
};

// Removes the new file unless the replace went through.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    // An empty path tells the destructor that there is nothing to remove.
    void release() { path_.clear(); }

private:
    std::string path_;
};

// Splits at the last slash: "/m/a.txt" gives "/m" and "a.txt", "/a.txt" gives "/" and "a.txt", and
// a bare "a.txt" gives "." so that the folder can still be opened.
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

int writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // One write may take fewer bytes than asked; the loop goes on with the rest.
        const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // No progress and no errno: without this the loop could spin forever.
        if (n == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int checkWritable(const std::string& target, const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    // Root passes every permission check of the kernel, and a rename does not
    // ask the file at all: a file with no write bit is read-only for everyone.
    if ((st.st_mode & 0222) == 0)
        return EACCES;
    // Asks with the effective user and group, the ones that open would use; plain access() asks
    // with the real ones.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

// The new file goes into the target's own folder because rename cannot cross file systems. With
// base "a.txt", process 812 and counter 0 the name is ".a.txt.812.0.tmp". `error` is set only when
// the returned descriptor is empty.
UniqueFd createBeside(const std::string& dir, const std::string& base, mode_t mode, std::string& name, int& error)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), counter++);
        name = (dir == "/" ? "/" : dir + "/") + "." + base + suffix;
        // O_EXCL refuses a name that already exists, so a leftover file is not overwritten; the
        // loop then tries the next counter value.
        UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
        if (fd)
            return fd;
        if (errno != EEXIST) {
            error = errno;
            return UniqueFd();
        }
    }
    error = EEXIST;
    return UniqueFd();
}

} // namespace

ReadStatus readInPieces(const std::string& path, int passes,
                        const std::function<void(int pass, std::string_view bytes)>& piece)
{
    ReadStatus r;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        r.error = errno;
        return r;
    }
    if (S_ISDIR(st.st_mode)) {
        r.error = EISDIR;
        return r;
    }
    r.opened = true;
    // One byte more than the file's size, at most 1 MiB and at least 4096 below: a file of 10000
    // bytes gets a buffer of 10001. The size is only a hint, as reading goes on until read returns
    // 0.
    const std::size_t size = std::min<std::size_t>(1 << 20, static_cast<std::size_t>(st.st_size) + 1);
    const auto buffer = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 4096));
    const std::size_t capacity = std::max<std::size_t>(size, 4096);
    for (int pass = 0; pass < passes; ++pass) {
        // Later passes start over on the same descriptor, so a file renamed over the path
        // meanwhile does not mix into them. Input that cannot seek fails here on the second pass.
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
            piece(pass, std::string_view(buffer.get(), static_cast<std::size_t>(n)));
        }
    }
    return r;
}

int resolveLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A missing file is a success: `target` then names the place where a new file is to be
        // created, even at the end of a dangling link.
        if (::lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        // Some file systems report a size of 0 for a link, hence the PATH_MAX fallback.
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0)
            return errno;
        link.resize(static_cast<std::size_t>(n));
        // A relative link counts from the folder holding the link: "/a/b" pointing to "c" becomes
        // "/a/c".
        if (!link.empty() && link.front() == '/')
            target = link;
        else if (target.find('/') == std::string::npos)
            target = link;
        else
            target = splitPath(target).first + "/" + link;
    }
    return ELOOP;
}

// Resolves the folder only, so the file itself need not exist yet; if the folder cannot be
// resolved, the path comes back unchanged.
std::string canonicalPath(const std::string& target)
{
    const auto [dir, base] = splitPath(target);
    char* resolved = ::realpath(dir.c_str(), nullptr);
    if (!resolved)
        return target;
    std::string result(resolved);
    std::free(resolved);
    return (result == "/" ? "" : result) + "/" + base;
}

int replaceFile(const std::string& target, const std::function<void(const Sink&)>& produce,
                std::optional<mode_t> newFileMode, const std::function<void()>& beforeReplace)
{
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return errno;
    if (exists) {
        if (const int e = checkWritable(target, old))
            return e;
    }

    const auto [dir, base] = splitPath(target);
    std::string name;
    int error = 0;
    // The umask trims this mode at creation. An explicit newFileMode is set again exactly below,
    // while the default 0666 stays trimmed.
    UniqueFd fd = createBeside(dir, base, newFileMode.value_or(0666), name, error);
    if (!fd)
        return error;
    TempFile temp(name);
    // The owner comes before the mode, because changing the owner can clear the set-user-ID and
    // set-group-ID bits.
    if (exists) {
        // Best effort: a file system without owners or modes (vfat) refuses,
        // and that must not stop the save.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(fd.get(), old.st_uid, old.st_gid);
        (void)::fchmod(fd.get(), old.st_mode & 07777);
    } else if (newFileMode) {
        (void)::fchmod(fd.get(), *newFileMode);
    }

    // Carries a write error out through `produce`, which must let it pass: if swallowed, the
    // rename would go ahead with incomplete content.
    struct Stopped {
        int error;
    };
    try {
        produce([&](std::string_view piece) {
            if (const int e = writeAll(fd.get(), piece))
                throw Stopped{e};
        });
    } catch (const Stopped& stopped) {
        return stopped.error;
    }
    // The content must reach the disk before the rename, or a crash could leave the target's name
    // on an incomplete file.
    if (::fsync(fd.get()) != 0)
        return errno;
    if (const int e = fd.close())
        return e;
    if (beforeReplace)
        beforeReplace();
    if (::rename(temp.path().c_str(), target.c_str()) != 0)
        return errno;
    temp.release();

    // Make the rename itself durable. Some file systems cannot sync a folder;
    // the content is already safe either way.
    UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        (void)::fsync(folder.get());
    return 0;
}

} // namespace sollumo::playlist::fs
