#pragma once
// One player per playlist. The first player on a playlist holds a local
// socket named after the playlist's identity and the user (playlist_identity.h);
// a second start on the same playlist finds it held, asks the holder to bring
// its window to the front, and ends. A player on another playlist holds
// another name and runs beside it.
//
// The socket lives in Linux's abstract namespace: nothing is written to the
// file system, and the kernel frees the name when the holder's socket closes,
// also when the holder is killed, so a dead player never blocks a new start.
// It needs no session bus. The namespace is shared by every user of the
// machine, so each side checks the other's user id (SO_PEERCRED): a holder
// answers only its own user, and a second start talks only to a holder of
// its own user (anything else counts as no holder).
//
// The conversation, one per connection: the second start sends one line,
// "raise" or "raise <token>" (at most kMaxRequest bytes with the line end),
// where the token is the activation token its launcher gave it
// (XDG_ACTIVATION_TOKEN); the holder answers "raised\n" and closes, then
// brings its window to the front.
//
// Thread: the GUI thread (claim may also run before the application object
// exists). claimPlaylist blocks at most about kAnswerWaitMs per attempt.

#include "unique_fd.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace sollumo::desktop {

inline constexpr std::size_t kMaxRequest = 512;
inline constexpr int kAnswerWaitMs = 2000;

// The socket of the player that holds a playlist: held from claimPlaylist
// until destroyed. Destroy it as soon as the player stops taking requests
// (the event loop has ended), so that a start in the meantime is not left
// waiting on a player that is going away.
class InstanceLock {
public:
    explicit InstanceLock(sys::UniqueFd listener);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // From now on, each request of another start of this user runs `raise`
    // with the request's activation token ("" when it had none), from the
    // event loop of the calling thread. Requests that came before wait in the
    // socket's queue until this is called. Needs the application object.
    void serveRaiseRequests(std::function<void(const std::string& activationToken)> raise);

private:
    void acceptPending();

    sys::UniqueFd listener_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(const std::string&)> raise_;
};

struct Claim {
    enum class Outcome {
        Holder,     // this process holds the playlist: `lock` is set
        HandedOver, // another player of this user holds it and has the request
        Unanswered, // another player holds it and kept hanging up: give up
        Unguarded,  // no lock is possible (no identity, no socket, a foreign holder)
    };
    Outcome outcome = Outcome::Unguarded;
    std::unique_ptr<InstanceLock> lock;
};

// Takes the socket `socketName` (instanceSocketName()) or, when another
// player holds it, hands it a raise request carrying `activationToken`
// (dropped unless it is 1 to 256 printable ASCII characters without blanks).
// An empty name gives Unguarded.
Claim claimPlaylist(const std::string& socketName, const std::string& activationToken);

} // namespace sollumo::desktop
