#pragma once
// Another user's process that takes the name a player's guard would use, as
// a local attacker would: bound and listening with a normal queue, or with a
// full one (listen(fd, 0) and one connection of its own), so that a
// connecting start either meets it or is kept waiting. Whatever a start
// sends it is passed on, so a test can see that nothing (no activation
// token) ever reached it.

#include <algorithm>
#include <cstddef>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sollumo::test {

// `name` starting with '@' is an abstract name (without the '@'), anything
// else a socket file's path. Writes "1" to `readyFd` once squatting ("0" when
// it cannot), then each connection's bytes to `reportFd`; never returns
// unless it fails.
inline int squat(const std::string& name, bool fullQueue, int readyFd, int reportFd)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    socklen_t length = 0;
    if (!name.empty() && name.front() == '@') {
        std::copy(name.begin() + 1, name.end(), address.sun_path + 1);
        length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
    } else {
        std::copy(name.begin(), name.end(), address.sun_path);
        length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + 1);
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    bool ready = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0
                 && ::listen(listener, fullQueue ? 0 : 16) == 0;
    if (ready && fullQueue) {
        const int own = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ready = ::connect(own, reinterpret_cast<sockaddr*>(&address), length) == 0;
    }
    (void)::write(readyFd, ready ? "1" : "0", 1);
    if (!ready)
        return 1;
    // A full queue stays full: nothing is ever accepted.
    while (fullQueue)
        ::pause();
    for (;;) {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0)
            continue;
        timeval limit {1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[512];
        ssize_t n;
        while ((n = ::recv(peer, buffer, sizeof buffer, 0)) > 0)
            (void)::write(reportFd, buffer, std::size_t(n));
        ::close(peer);
    }
}

} // namespace sollumo::test
