#pragma once
// Media keys and the desktop's media controls, over the MPRIS 2 D-Bus
// interface: the player appears on the session bus as
// org.mpris.MediaPlayer2.sollumo, object /org/mpris/MediaPlayer2, with the
// interfaces org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player.
//
// The service owns no playback state. Play, Pause, PlayPause and Stop each
// run one of the callbacks the window supplies (the Play, Pause and Stop
// buttons' own handlers), or none, chosen by the playback status at the time
// the action runs (player_methods.h); PlaybackStatus, Metadata, CanPlay and
// CanPause are read through callbacks when a client asks, and notify()
// publishes their changes. What a track declares about itself (its tags and
// picture) is read once, when the open file changes; its picture is then
// written to the one cover file (cover_art_file.h) for mpris:artUrl.
//
// Next, Previous, Seek, SetPosition and the writing of Volume are actions
// too, judged when they run: Next and Previous only while CanGoNext
// (CanGoPrevious) reads true, a seek only while a track of known length is
// open (CanSeek). Seeked is sent by announceSeek(), which the window calls
// after every seek of the device, whoever made it.
//
// Ordering: a method call is answered at once and its action runs afterwards
// from the event loop, in the order the calls came. An action may show a
// modal error box; the caller on the bus must not wait for the user to close
// it, and the bus dispatch must not be re-entered from inside that box's loop.
//
// Thread: the GUI thread only (construction, notify(), every callback).
// With no session bus, or when the bus refuses the object, the service does
// nothing and says nothing; the player runs as before.

#include "cover_art_file.h"
#include "player_methods.h"
#include "track_metadata.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>

namespace sollumo::mpris {

struct Callbacks {
    // The transport actions. Each runs inside sollumo::runGuarded, so a
    // failure is reported by the application object like a button's.
    std::function<void()> play;
    std::function<void()> pause; // the Pause button's toggle; run only on a playing track
    std::function<void()> stop;
    // Read whenever a client asks and on notify(). A failure of these reads
    // is swallowed (Stopped, no track): a status query never shows a box.
    std::function<PlaybackStatus()> status;
    // The file open on the device as the player names it: the path's bytes as
    // the file system has them, absolute or relative to the current
    // directory; empty when no file is open.
    std::function<QByteArray()> fileName;
    // Optional: the playback position in milliseconds (0 when absent).
    std::function<std::int32_t()> positionMs;
    // Optional: the open track's length in milliseconds (0 when absent or
    // not known). Read on every query and notify(): a change is published.
    std::function<std::int32_t()> lengthMs{};
    // Optional: the open track's tags, read once per track (when fileName
    // changes); none when absent.
    std::function<TrackTags()> tags{};
    // Optional: brings the player's window to the front. CanRaise says
    // whether it is given; it runs inside the guard, like the actions.
    std::function<void()> raise{};
    // Optional: select the next or previous track, run inside the guard like
    // the transport actions, and only while the matching read below says
    // there is one (CanGoNext, CanGoPrevious; false when absent).
    std::function<void()> next{};
    std::function<void()> previous{};
    std::function<bool()> canGoNext{};
    std::function<bool()> canGoPrevious{};
    // Optional: moves the open track's position to positionMs (within 0 ...
    // its length), run inside the guard; offered (CanSeek) while a track of
    // known length is open.
    std::function<void(std::int32_t positionMs)> seek{};
    // Optional: the volume of the player's stream (1.0 when absent), read
    // when a client asks and on notify(); and setting it (a negative value
    // is 0), run inside the guard like the actions.
    std::function<double()> volume{};
    std::function<void(double)> setVolume{};
};

class MprisService : public QObject {
    Q_OBJECT
public:
    // The bus name asked for first. When another player holds it, the MPRIS
    // convention of a per-instance suffix (".instance<pid>") is used.
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.sollumo";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    // The installed menu entry's name without ".desktop" (packaging/), so that
    // a desktop shell can show the player's name and icon with its controls.
    static constexpr const char* kDesktopEntry = "org.sollumo.sollumo";

    // Registers at once on `bus` when it is connected.
    explicit MprisService(Callbacks callbacks, QDBusConnection bus = QDBusConnection::sessionBus(),
                          QObject* parent = nullptr);
    ~MprisService() override;

    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // True when the object is exported and a bus name is owned.
    bool isRegistered() const { return !busName_.isEmpty(); }
    // The bus name owned, empty when not registered.
    QString busName() const { return busName_; }

    // Re-reads the status, the track and its length and emits
    // org.freedesktop.DBus.Properties.PropertiesChanged for what changed since
    // the last notify(), and nothing when nothing did. Cheap then: call it
    // after every transport action, selection change and change of length.
    void notify();
    // Sends Seeked with the position as it stands now: call it after every
    // seek, whoever made it, and never for the position's ordinary progress.
    void announceSeek();
    // notify() once the event loop runs again, however often it is asked
    // for meanwhile: for changes that come in bursts (the tree's rows).
    void notifySoon();

    // What the Player interface publishes, as it would be read now. Reading
    // the metadata of a track not seen before reads its tags and writes its
    // picture.
    QString playbackStatusText() const;
    QVariantMap metadata();
    std::int64_t positionUs() const;
    // CanPlay and CanPause: a track is open (whether it plays or not).
    bool canPlay() const;

    bool canRaise() const { return static_cast<bool>(callbacks_.raise); }
    bool canGoNext() const;
    bool canGoPrevious() const;
    // A track of known length is open and the window can seek.
    bool canSeek() const;
    double volume() const;
    void requestVolume(double volume);

    // Entry points of the methods: each queues its action.
    void requestRaise();
    void requestPlay();
    void requestPause();
    void requestPlayPause();
    void requestStop();
    void requestNext();
    void requestPrevious();
    // Seek(Offset): by offsetUs from the position; past the end acts as
    // Next, before the start goes to the start.
    void requestSeek(std::int64_t offsetUs);
    // SetPosition(TrackId, Position): ignored for another track's id and for
    // a position outside 0 ... the length.
    void requestSetPosition(const QDBusObjectPath& trackId, std::int64_t positionUs);

private:
    PlaybackStatus readStatus() const;
    QByteArray readFileName() const;
    std::int32_t readLength() const;
    void followTrack(const QByteArray& file);
    void runAction(const std::function<void()>& action);
    void request(PlayerMethod method);
    void press(TransportButton button) const;
    void goNext();
    void seekTo(std::int64_t positionUs);

    Callbacks callbacks_;
    QDBusConnection bus_;
    QString busName_;

    // The track the metadata describes, as of the last followTrack().
    QByteArray trackName_;     // as fileName() gave it
    QByteArray trackPath_;     // absolute
    TrackTags trackTags_;      // without the picture, which is in coverArt_
    QString artUrl_;
    CoverArtFile coverArt_;

    // The values last published, to emit only what changed.
    QString publishedStatus_;
    QByteArray publishedFile_;
    std::int32_t publishedLength_ = 0;
    bool publishedCanPlay_ = false;
    bool publishedCanGoNext_ = false;
    bool publishedCanGoPrevious_ = false;
    bool publishedCanSeek_ = false;
    double publishedVolume_ = 1.0;
    bool notifyQueued_ = false;
};

} // namespace sollumo::mpris
