#pragma once
// One player per playlist. The first player on a playlist holds a guard named
// after the playlist (guardKey(), playlist_identity.h); a second start on the
// same playlist finds it held, asks the holder to bring its window to the
// front, and ends. A player on another playlist holds another guard and runs
// beside it.
//
// Where the guard lives. Only the user may reach it: a guard that another
// user can take first would keep the player from starting, or leave it
// unguarded so that two players overwrite each other's playlist.
//
//  - In the user's runtime folder ($XDG_RUNTIME_DIR: the session makes one
//    for each user, owned by them and closed to everyone else, mode 0700).
//    The holder keeps the lock (flock) of "sollumo-<key>.lock" there and
//    answers on the socket "sollumo-<key>.socket" beside it. Only the lock's
//    holder ever replaces or removes these files, so files left by a killed
//    player are replaced without a race between two starts; the kernel drops
//    the lock when the holder ends, also when it is killed. A holder that
//    ends removes both files while it still holds the lock; a start that
//    locked the removed file just before counts only once it sees that the
//    file it locked is still the one of that name, and otherwise tries again.
//    Chosen over a name on the session bus because it needs neither the bus
//    nor the toolkit: the claim is decided before the toolkit connects to the
//    display, so a second start costs next to nothing, a session without a
//    bus is guarded too, and a holder that is still starting keeps requests
//    in its socket's queue.
//  - Only when there is no usable runtime folder (unset, not absolute, not a
//    folder, not the user's own, open to group or others, or a path too long
//    for a socket): a name in Linux's abstract namespace, with the user id in
//    it. Every user can compute that name, so it is believed only as far as
//    the kernel vouches for the peer (SO_PEERCRED) before anything is sent.
//
// A holder that is not this user's is ignored: the start goes on as if the
// guard were free and takes its own where it can (in the runtime folder only
// the lock counts, and its holder replaces whatever socket file stands
// there; under the abstract name only while the name is free). It never
// talks to that holder, never hands it the activation token, and never waits
// on it: under the abstract name a holder whose queue is full cannot be told
// apart from a foreign one, so it counts as foreign there.
//
// The conversation, one per connection: the second start sends one line,
// "raise" or "raise <token>" (at most kMaxRequest bytes with the line end),
// where the token is the activation token its launcher gave it
// (XDG_ACTIVATION_TOKEN); the holder answers "raised\n" and closes, then
// brings its window to the front. A holder of this user that does not answer
// within kAnswerWaitMs (stopped, hung, or still starting) gives Unanswered:
// the start says so (raiseUnanswered) and ends. Its request stays in the
// holder's queue and is served when the holder comes to it.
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

// What a start shows when the player holding its playlist does not answer.
inline constexpr char kUnansweredText[] = "Плейлист уже открыт в плеере, который не отвечает";

// The guard of the player that holds a playlist: held from claimPlaylist
// until destroyed. Destroy it as soon as the player stops taking requests
// (the event loop has ended), so that a start in the meantime is not left
// waiting on a player that is going away.
class InstanceLock {
public:
    // In the runtime folder, `folderFiles` is the files' common path
    // without ".lock" and ".socket", removed when the guard goes, and
    // `folderLock` the held lock file; "" and none under an abstract name.
    InstanceLock(sys::UniqueFd listener, std::string folderFiles, sys::UniqueFd folderLock);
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
    std::string folderFiles_;
    sys::UniqueFd folderLock_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(const std::string&)> raise_;
};

struct Claim {
    enum class Outcome {
        Holder,     // this process holds the playlist: `lock` is set
        HandedOver, // another player of this user holds it and answered the request
        Unanswered, // another player of this user holds it and did not answer in time
        Unguarded,  // no guard is possible (no identity, no socket, a foreign holder)
    };
    Outcome outcome = Outcome::Unguarded;
    std::unique_ptr<InstanceLock> lock;
};

// Takes the guard `key` (guardKey(): a plain name, no '/') in `runtimeFolder`
// ($XDG_RUNTIME_DIR; "" for none) or, when the folder cannot be used, under
// the abstract name; when another player of this user holds it, hands that
// player a raise request carrying `activationToken` (dropped unless it is 1
// to 256 printable ASCII characters without blanks). An empty key gives
// Unguarded.
Claim claimPlaylist(const std::string& key, const std::string& runtimeFolder, const std::string& activationToken);

// Throws the failure that says the holder did not answer (kUnansweredText),
// for the application's error box.
[[noreturn]] void raiseUnanswered();

} // namespace sollumo::desktop
