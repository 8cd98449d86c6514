#pragma once
// The new content of a replaced file, written in the file's folder before a
// rename gives it the file's name (the first two strategies of file_replace.h).
//
// What a process killed at any moment leaves behind:
// - Where the file system allows it, the new file has no name while it is
//   written (O_TMPFILE): a kill then leaves nothing, the kernel frees it.
//   It is linked in as ".<name>.<pid>.<n>.tmp" only once complete and on disk,
//   for the moment before the rename.
// - Elsewhere (vfat, some network file systems) it is created under that name
//   and written there.
// Such a name outlives a kill, so its writer holds an exclusive lock (flock)
// on the file from the start: the lock dies with the process. Every
// replacement first removes the names of this pattern beside its target whose
// file it can open and lock itself, so nothing of a killed save survives the
// next one; a name it cannot open or lock stays. A writer that finds its new
// name gone once it holds the lock (a cleaner came between the create and the
// lock) takes another. Older builds named their files the same way, without
// the lock; theirs go too.
// Names stay unique per process, so removing a live writer's file by mistake
// (a lock not honoured across machines) can only fail that writer's rename,
// never put a wrong file in place.

#include "unique_fd.h"

#include <sys/types.h>

#include <string>

namespace sollumo::files {

class StagedFile {
public:
    // Creates the file in dir, beside base, with mode (less the umask): as an
    // unnamed file, or under a hidden name (file_replace.h chooses). On
    // failure the result is empty and error holds the errno value; it is 0
    // when the file system (or a system without /proc) makes no unnamed files.
    static StagedFile createUnnamed(const std::string& dir, const std::string& base, mode_t mode, int& error);
    static StagedFile createNamed(const std::string& dir, const std::string& base, mode_t mode, int& error);

    StagedFile(StagedFile&&) = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Unless the rename went through: removes the name, then closes.
    ~StagedFile();

    explicit operator bool() const { return bool(fd_); }
    int fd() const { return fd_.get(); }

    // Gives the complete file its name if it has none yet, then renames it
    // over target. Returns 0 or the errno value; on failure target is untouched.
    int renameOver(const std::string& target);

private:
    StagedFile(sys::UniqueFd fd, std::string dir, std::string base, std::string name)
        : fd_(std::move(fd)), dir_(std::move(dir)), base_(std::move(base)), name_(std::move(name))
    {
    }
    sys::UniqueFd fd_;
    std::string dir_;
    std::string base_;
    std::string name_; // empty while the file has no name, and once it is renamed
};

// Removes the names ".<base>.<digits>.<digits>.tmp" in dir whose file this
// process can open and lock. Failures are ignored: at worst a leftover stays.
void removeLeftoversIn(const std::string& dir, const std::string& base);

} // namespace sollumo::files
