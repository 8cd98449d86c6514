#include "staged_file.h"

#include "path_parts.h"
#include "unique_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace sollumo::files {
namespace {

constexpr int kNameAttempts = 100;

std::string uniqueName(const std::string& base)
{
    static std::atomic<unsigned> counter{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), counter++);
    return "." + base + suffix;
}

// Taken at once, never waited for: a writer holds it only while it writes.
bool lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool allDigits(std::string_view s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool isStagedName(std::string_view name, std::string_view base)
{
    constexpr std::string_view kEnd = ".tmp";
    if (name.size() < base.size() + 2 + kEnd.size() || name[0] != '.' || name.substr(1, base.size()) != base
        || name[1 + base.size()] != '.' || !name.ends_with(kEnd))
        return false;
    const std::string_view middle = name.substr(base.size() + 2, name.size() - base.size() - 2 - kEnd.size());
    const auto dot = middle.find('.');
    return dot != std::string_view::npos && allDigits(middle.substr(0, dot)) && allDigits(middle.substr(dot + 1));
}

// Whether name still leads to the open file fd.
bool stillNamed(int fd, const std::string& name)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(name.c_str(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

// Unnamed files are linked in through /proc (linkat with AT_EMPTY_PATH needs a
// capability); without /proc they are not used.
bool unnamedFilesUsable()
{
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

// The errors by which a kernel or a file system says it has no O_TMPFILE.
bool unnamedRefused(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

} // namespace

StagedFile StagedFile::createUnnamed(const std::string& dir, const std::string& base, mode_t mode, int& error)
{
    error = 0;
    if (!unnamedFilesUsable())
        return StagedFile(sys::UniqueFd(), dir, base, {});
    sys::UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd) {
        // Locked before it is linked in, so its name never shows unlocked.
        (void)lock(fd.get());
        return StagedFile(std::move(fd), dir, base, {});
    }
    if (!unnamedRefused(errno))
        error = errno;
    return StagedFile(sys::UniqueFd(), dir, base, {});
}

StagedFile StagedFile::createNamed(const std::string& dir, const std::string& base, mode_t mode, int& error)
{
    error = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = sys::joinPath(dir, uniqueName(base));
        sys::UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            error = errno;
            return StagedFile(sys::UniqueFd(), dir, base, {});
        }
        // Another save clearing leftovers took the lock between the create and
        // here, and removes the file: leave it that one and take the next name.
        if (!lock(fd.get()) && errno == EWOULDBLOCK)
            continue;
        // Or it took the lock, removed the name and let go before ours: the
        // file is nobody's now, and a rename of the name would fail.
        if (!stillNamed(fd.get(), name))
            continue;
        return StagedFile(std::move(fd), dir, base, name);
    }
    error = EEXIST;
    return StagedFile(sys::UniqueFd(), dir, base, {});
}

StagedFile::~StagedFile()
{
    // Removed while still locked, so no other save mistakes it for a leftover.
    if (fd_ && !name_.empty())
        ::unlink(name_.c_str());
}

int StagedFile::renameOver(const std::string& target)
{
    if (name_.empty()) {
        char self[48];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_.get());
        for (int attempt = 0; name_.empty(); ++attempt) {
            const std::string name = sys::joinPath(dir_, uniqueName(base_));
            if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                name_ = name;
            else if (errno != EEXIST || attempt + 1 == kNameAttempts)
                return errno;
        }
    }
    if (::rename(name_.c_str(), target.c_str()) != 0)
        return errno;
    name_.clear();
    // The content was flushed to disk before the rename, so closing has
    // nothing left to report; the descriptor (and the lock) go with it.
    fd_ = sys::UniqueFd();
    return 0;
}

void removeLeftoversIn(const std::string& dir, const std::string& base)
{
    const sys::UniqueDir folder(::opendir(dir.c_str()));
    if (!folder)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder.get()))
        if (isStagedName(entry->d_name, base))
            names.emplace_back(entry->d_name);
    const int at = ::dirfd(folder.get());
    for (const std::string& name : names) {
        // Only a file this process has locked itself is surely no live
        // writer's: what cannot be opened or locked (a lock refused for any
        // reason, not only because it is held) stays. Opened for writing,
        // because a network file system may lock only what it could write.
        const sys::UniqueFd file(::openat(at, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!file || !lock(file.get()))
            continue;
        (void)::unlinkat(at, name.c_str(), 0);
    }
}

} // namespace sollumo::files
