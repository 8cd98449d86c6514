#include "instance_lock.h"

#include "exceptions.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// A socket file's address; nullopt when the path is too long for one.
std::optional<SocketAddress> fileAddress(const std::string& path)
{
    SocketAddress a;
    a.address.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.address.sun_path)
        return std::nullopt;
    std::copy(path.begin(), path.end(), a.address.sun_path);
    a.length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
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

enum class Asked {
    Answered,   // the holder has the request
    Unanswered, // connected and asked, no answer within the limit
    Full,       // its queue is full: nothing is known of who holds it
    HungUp,     // gone, not yet listening, or it closed without answering
    Foreign,    // another user's socket: nothing was sent
    Failed,
};

// One try at the holder of `address`: connect, check that it is this user's,
// send the request, wait for the answer.
Asked askHolder(const SocketAddress& address, const std::string& request)
{
    // Connecting never waits: a full queue says nothing of who holds the
    // name, so it is no reason to wait.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return Asked::Failed;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT)
            return Asked::HungUp;
        if (errno == EAGAIN)
            return Asked::Full;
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
    if (ready == 0)
        return Asked::Unanswered;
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

// The runtime folder may hold the guard: absolute, a folder, the user's own
// and closed to group and others, as the session makes it.
bool folderUsable(const std::string& folder)
{
    struct stat info {};
    return !folder.empty() && folder.front() == '/' && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The guard's lock file, created when missing; none unless it is a regular
// file of the user's (never followed through a link).
UniqueFd openLockFile(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return UniqueFd();
    return fd;
}

// Whether the open file `fd` is still the one named `path`.
bool stillNamed(int fd, const std::string& path)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
}

// What a start does after asking: the claim's end, or another try.
std::optional<Claim::Outcome> afterAsking(Asked asked, bool ownFolder)
{
    switch (asked) {
    case Asked::Answered:
        return Claim::Outcome::HandedOver;
    case Asked::Unanswered:
        return Claim::Outcome::Unanswered;
    case Asked::Full:
        // In the user's own folder only the user's player can be there.
        return ownFolder ? Claim::Outcome::Unanswered : Claim::Outcome::Unguarded;
    case Asked::HungUp:
        return std::nullopt;
    case Asked::Foreign:
    case Asked::Failed:
        break;
    }
    return Claim::Outcome::Unguarded;
}

// Pauses before each try but the first; a holder that is just ending gets a
// little longer each time.
void pauseBefore(int attempt)
{
    if (attempt > 0)
        std::this_thread::sleep_for(kRetryPause * attempt);
}

// The claim in the runtime folder; nullopt when the folder cannot hold the
// guard after all.
std::optional<Claim> claimInFolder(const std::string& folder, const std::string& key, const std::string& request)
{
    const std::string base = folder + (folder.back() == '/' ? "" : "/") + "sollumo-" + key;
    const std::string socketPath = base + ".socket";
    const std::string lockPath = base + ".lock";
    const std::optional<SocketAddress> address = fileAddress(socketPath);
    if (!address)
        return std::nullopt;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        pauseBefore(attempt);
        UniqueFd lock = openLockFile(lockPath);
        if (!lock)
            return std::nullopt;
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            // A holder that was ending may have removed the file just locked.
            if (!stillNamed(lock.get(), lockPath))
                continue;
            // The lock's holder alone touches the socket file: whatever
            // stands there was left by a player that ended, or put there by
            // someone else, and goes.
            ::unlink(socketPath.c_str());
            int error = 0;
            UniqueFd listener = bindListener(*address, error);
            if (!listener)
                return std::nullopt;
            Claim claim;
            claim.outcome = Claim::Outcome::Holder;
            claim.lock = std::make_unique<InstanceLock>(std::move(listener), base, std::move(lock));
            return claim;
        }
        if (errno != EWOULDBLOCK)
            return std::nullopt;
        if (const auto outcome = afterAsking(askHolder(*address, request), true)) {
            Claim claim;
            claim.outcome = *outcome;
            return claim;
        }
    }
    Claim claim;
    claim.outcome = Claim::Outcome::Unanswered;
    return claim;
}

// The claim under the abstract name of `key` and this user.
Claim claimAbstractName(const std::string& key, const std::string& request)
{
    const SocketAddress address = abstractAddress("sollumo/" + std::to_string(::geteuid()) + '/' + key);
    Claim claim;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        pauseBefore(attempt);
        int error = 0;
        if (UniqueFd listener = bindListener(address, error)) {
            claim.outcome = Claim::Outcome::Holder;
            claim.lock = std::make_unique<InstanceLock>(std::move(listener), std::string(), UniqueFd());
            return claim;
        }
        if (error != EADDRINUSE)
            return claim;
        if (const auto outcome = afterAsking(askHolder(address, request), false)) {
            claim.outcome = *outcome;
            return claim;
        }
    }
    claim.outcome = Claim::Outcome::Unanswered;
    return claim;
}

} // namespace

InstanceLock::InstanceLock(UniqueFd listener, std::string folderFiles, UniqueFd folderLock)
    : listener_(std::move(listener)), folderFiles_(std::move(folderFiles)), folderLock_(std::move(folderLock))
{
}

InstanceLock::~InstanceLock()
{
    notifier_.reset();
    listener_ = UniqueFd();
    // Still under the lock, which goes last: no other start has replaced
    // either file.
    if (!folderFiles_.empty()) {
        ::unlink((folderFiles_ + ".socket").c_str());
        ::unlink((folderFiles_ + ".lock").c_str());
    }
}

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

Claim claimPlaylist(const std::string& key, const std::string& runtimeFolder, const std::string& activationToken)
{
    if (key.empty())
        return Claim();
    const std::string request =
        (validToken(activationToken) ? kRequest + ' ' + activationToken : kRequest) + '\n';
    if (folderUsable(runtimeFolder)) {
        if (std::optional<Claim> claim = claimInFolder(runtimeFolder, key, request))
            return std::move(*claim);
    }
    return claimAbstractName(key, request);
}

void raiseUnanswered()
{
    throw EPlayerNotAnswering(QString::fromUtf8(kUnansweredText));
}

} // namespace sollumo::desktop
