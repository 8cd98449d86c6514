#pragma once
// Conditions a test cannot undo, so they are set in a forked child: a file
// system that refuses unnamed files, and a user without root's privileges.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sollumo::playlist::testing {

// From now on this process cannot create unnamed files (O_TMPFILE fails with
// EOPNOTSUPP), as on vfat. For a child only: it lasts for the process's life.
// False when the kernel refused the filter.
bool refuseUnnamedFiles();

// From now on every call of the system call nr fails with error in this
// process, as where a file system lacks it (flock on NFS: EBADF; fallocate
// on NFS 3: EOPNOTSUPP). For a child only. False when the kernel refused.
bool refuseSystemCall(long nr, int error);

// The user runUnprivileged's body runs as: nobody when this process is root,
// else this process's own user. Files the body must own are given to it.
uid_t unprivilegedUid();
gid_t unprivilegedGid();

// Runs body in a forked child and returns the text body returned, or
// "child failed" when it throws or crashes.
std::string runInChild(const std::function<std::string()>& body);

// Runs body in count forked children at once and returns each one's text as
// runInChild does. All are forked from the calling thread: forking from two
// threads at once can copy another thread's held allocator lock into a child.
std::vector<std::string> runInChildren(int count, const std::function<std::string()>& body);

// Runs body in a forked child as unprivilegedUid() and returns the text body
// returned; nullopt when the child could not drop root's privileges (the
// caller skips). A body that throws or crashes yields "child failed".
std::optional<std::string> runUnprivileged(const std::function<std::string()>& body);

} // namespace sollumo::playlist::testing
