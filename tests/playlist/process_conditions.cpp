/*
 * Runs test bodies in forked children, if need be without root rights, and makes chosen system
 * calls fail through seccomp filters. A child sends the string its body returns through a pipe and
 * reports success by its exit status; the parent reads the pipe to its end and then collects the
 * status. Filters stay for the life of a process, so install them inside such a child to leave the
 * test process unchanged.
 */
#include "process_conditions.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace sollumo::playlist::testing {
namespace {

constexpr uid_t kNobody = 65534;
// Kept apart from the 0 and 1 a child otherwise exits with, so that finishChild can turn it into
// nullopt.
constexpr int kCannotDrop = 77;

bool isRoot() { return ::geteuid() == 0; }

// Loops because write may take only part of the text.
bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool refuseUnnamedFiles()
{
    // openat(dir, path, flags, mode) with the O_TMPFILE bit in flags (the low
    // word of the third argument) fails with EOPNOTSUPP; all else is allowed.
    constexpr unsigned kTmpfileBit = O_TMPFILE & ~O_DIRECTORY;
    // O_TMPFILE contains O_DIRECTORY, which is masked out so that plain directory opens still
    // pass. A call other than openat jumps over three instructions to the final allow.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpfileBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without root rights the kernel accepts a filter only once no_new_privs is set, so the order
    // matters.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool refuseSystemCall(long nr, int error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Matches the ids a child has under runUnprivileged: only root switches, others keep their own.
uid_t unprivilegedUid() { return isRoot() ? kNobody : ::geteuid(); }
gid_t unprivilegedGid() { return isRoot() ? kNobody : ::getegid(); }

namespace {

// A child started by startChild: its pid and the pipe its text comes through.
struct Child {
    pid_t pid = -1;
    int readFd = -1;
};

Child startChild(const std::function<std::string()>& body, bool dropPrivileges)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Groups go first and the user last, because giving up root also gives up the right to
        // change groups.
        if (dropPrivileges && isRoot()
            && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
                || ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(kCannotDrop);
        // Leaves through _exit even on an exception, so the child never returns into the test code
        // or runs the parent's exit handlers.
        try {
            ::_exit(writeAll(pipeFds[1], body()) ? 0 : 1);
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(pipeFds[1]);
    if (child < 0) {
        ::close(pipeFds[0]);
        return {};
    }
    return {child, pipeFds[0]};
}

std::optional<std::string> finishChild(Child child)
{
    if (child.pid < 0)
        return "child failed";
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // Reads before waiting: a child whose text overfills the pipe blocks until it is read. The end
    // arrives because startChild closed the parent's write end.
    while ((n = ::read(child.readFd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
    ::close(child.readFd);
    int status = 0;
    // A child killed by a signal has no exit status and counts as failed.
    if (::waitpid(child.pid, &status, 0) != child.pid || !WIFEXITED(status))
        return "child failed";
    if (WEXITSTATUS(status) == kCannotDrop)
        return std::nullopt;
    return WEXITSTATUS(status) == 0 ? text : "child failed";
}

std::optional<std::string> runForked(const std::function<std::string()>& body, bool dropPrivileges)
{
    return finishChild(startChild(body, dropPrivileges));
}

} // namespace

std::string runInChild(const std::function<std::string()>& body)
{
    return runForked(body, false).value_or("child failed");
}

std::vector<std::string> runInChildren(int count, const std::function<std::string()>& body)
{
    std::vector<Child> children;
    // Starts the whole group before collecting any result, so the bodies can overlap; texts come
    // back in starting order.
    for (int i = 0; i < count; ++i)
        children.push_back(startChild(body, false));
    std::vector<std::string> texts;
    for (const Child& child : children)
        texts.push_back(finishChild(child).value_or("child failed"));
    return texts;
}

// Yields nullopt when root rights could not be dropped, which a caller can tell from a failed
// body.
std::optional<std::string> runUnprivileged(const std::function<std::string()>& body)
{
    return runForked(body, true);
}

} // namespace sollumo::playlist::testing
