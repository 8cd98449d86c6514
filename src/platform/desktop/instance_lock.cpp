#include "instance_lock.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace sollumo::desktop {

namespace {

using sys::UniqueFd;

// A start that keeps meeting a holder that hangs up gives up after this many
// tries; each try waits a little longer for a holder that is just ending.
constexpr int kAttempts = 5;
constexpr auto kRetryPause = std::chrono::milliseconds(40);
// How long the holder waits for a connected start's request line.
constexpr int kRequestWaitMs = 500;

const std::string kRequest = "raise";
const std::string kAnswer = "raised\n";

struct SocketAddress {
    sockaddr_un address {};
    socklen_t length = 0;
};

SocketAddress abstractAddress(const std::string& name)
{
    SocketAddress a;
    a.address.sun_family = AF_UNIX;
    // A leading NUL puts the name in the abstract namespace; it is not a
    // C string and has exactly the length given.
    const std::size_t size = std::min(name.size(), sizeof a.address.sun_path - 1);
    std::copy_n(name.data(), size, a.address.sun_path + 1);
    a.length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size);
    return a;
}

bool sameUser(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool validToken(const std::string& token)
{
    return !token.empty() && token.size() <= 256
           && std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// Reads until a line end, the limit, the peer's end or the deadline.
std::string readLine(int fd, int waitMs)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (line.size() < kMaxRequest && line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::max<std::int64_t>(0, left.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[kMaxRequest];
        const ssize_t n = ::recv(fd, buffer, kMaxRequest - line.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        line.append(buffer, std::size_t(n));
    }
    return line;
}

bool sendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// The token of a request line, "" when it carries none; nullopt when the
// line is no request.
std::optional<std::string> parseRequest(const std::string& line)
{
    const auto end = line.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    const std::string body = line.substr(0, end);
    if (body == kRequest)
        return std::string();
    if (body.size() > kRequest.size() + 1 && body.compare(0, kRequest.size() + 1, kRequest + ' ') == 0) {
        std::string token = body.substr(kRequest.size() + 1);
        return validToken(token) ? token : std::string();
    }
    return std::nullopt;
}

enum class Asked { Answered, Busy, HungUp, Foreign, Failed };

// One try at the holder of `address`: connect, check that it is ours, send
// the request, wait for the answer.
Asked askHolder(const SocketAddress& address, const std::string& request)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return Asked::Failed;
    // A holder whose queue is full makes connect wait: bounded like the answer.
    const timeval limit {kAnswerWaitMs / 1000, (kAnswerWaitMs % 1000) * 1000};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT)
            return Asked::HungUp; // gone, or bound and not yet listening
        if (errno == EAGAIN || errno == EINPROGRESS || errno == ETIMEDOUT)
            return Asked::Busy;
        return Asked::Failed;
    }
    if (!sameUser(fd.get()))
        return Asked::Foreign;
    if (!sendAll(fd.get(), request))
        return Asked::HungUp;
    pollfd p {fd.get(), POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, kAnswerWaitMs)) < 0 && errno == EINTR) {
    }
    // A holder that is alive but busy (still starting, or in a long call)
    // reads the request later: it is in its queue.
    if (ready == 0)
        return Asked::Busy;
    const std::string answer = readLine(fd.get(), kAnswerWaitMs);
    return answer.rfind(kAnswer, 0) == 0 ? Asked::Answered : Asked::HungUp;
}

// The listening socket, or none with the reason in `error`.
UniqueFd bindListener(const SocketAddress& address, int& error)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0
        || ::listen(fd.get(), 16) != 0) {
        error = errno;
        return UniqueFd();
    }
    // Accepting from the event loop must never wait.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    return fd;
}

} // namespace

InstanceLock::InstanceLock(UniqueFd listener) : listener_(std::move(listener)) {}

InstanceLock::~InstanceLock() = default;

void InstanceLock::serveRaiseRequests(std::function<void(const std::string&)> raise)
{
    raise_ = std::move(raise);
    notifier_ = std::make_unique<QSocketNotifier>(listener_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { acceptPending(); });
    // Requests that waited in the queue while the player started.
    acceptPending();
}

void InstanceLock::acceptPending()
{
    for (;;) {
        UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: nothing more waiting
        }
        if (!sameUser(peer.get()))
            continue;
        // The start sends its line right after connecting: a short, bounded
        // wait for it is all the GUI thread gives.
        const std::optional<std::string> token = parseRequest(readLine(peer.get(), kRequestWaitMs));
        if (!token)
            continue;
        sendAll(peer.get(), kAnswer);
        peer.close();
        if (raise_)
            raise_(*token);
    }
}

Claim claimPlaylist(const std::string& socketName, const std::string& activationToken)
{
    Claim claim;
    if (socketName.empty())
        return claim;
    const SocketAddress address = abstractAddress(socketName);
    const std::string request =
        (validToken(activationToken) ? kRequest + ' ' + activationToken : kRequest) + '\n';
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kRetryPause * attempt);
        int error = 0;
        if (UniqueFd listener = bindListener(address, error)) {
            claim.outcome = Claim::Outcome::Holder;
            claim.lock = std::make_unique<InstanceLock>(std::move(listener));
            return claim;
        }
        if (error != EADDRINUSE)
            return claim;
        switch (askHolder(address, request)) {
        case Asked::Answered:
        case Asked::Busy:
            claim.outcome = Claim::Outcome::HandedOver;
            return claim;
        case Asked::HungUp:
            continue;
        case Asked::Foreign:
        case Asked::Failed:
            return claim;
        }
    }
    claim.outcome = Claim::Outcome::Unanswered;
    return claim;
}

} // namespace sollumo::desktop
