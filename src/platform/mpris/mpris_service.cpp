#include "mpris_service.h"

#include "file_url.h"
#include "guard.h"
#include "mpris_adaptors.h"
#include "process_paths.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>

#include <algorithm>

namespace sollumo::mpris {

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

QString statusText(PlaybackStatus status)
{
    switch (status) {
    case PlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case PlaybackStatus::Paused:
        return QStringLiteral("Paused");
    case PlaybackStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// A read the window supplies, or the fallback when it supplies none or the
// read fails: a query of a client never shows a box.
template <class T>
T readOr(const std::function<T()>& read, T fallback)
{
    if (!read)
        return fallback;
    try {
        return read();
    } catch (...) {
        return fallback;
    }
}

bool claimName(QDBusConnectionInterface* registry, const QString& name)
{
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        registry->registerService(name, QDBusConnectionInterface::DontQueueService,
                                  QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

} // namespace

MprisService::MprisService(Callbacks callbacks, QDBusConnection bus, QObject* parent)
    : QObject(parent), callbacks_(std::move(callbacks)), bus_(std::move(bus))
{
    // The adaptors are children of this object and die with it.
    new RootAdaptor(this, this);
    new PlayerAdaptor(this, this);

    publishedStatus_ = playbackStatusText();
    publishedFile_ = readFileName();
    publishedLength_ = readLength();
    publishedCanPlay_ = canPlay();
    publishedCanGoNext_ = canGoNext();
    publishedCanGoPrevious_ = canGoPrevious();
    publishedCanSeek_ = canSeek();
    publishedVolume_ = volume();

    if (!bus_.isConnected() || !bus_.interface())
        return;
    if (!bus_.registerObject(QString::fromLatin1(kObjectPath), this,
                             QDBusConnection::ExportAdaptors))
        return;
    const QString preferred = QString::fromLatin1(kBusName);
    const QString perInstance =
        preferred + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    for (const QString& name : {preferred, perInstance}) {
        if (claimName(bus_.interface(), name)) {
            busName_ = name;
            return;
        }
    }
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

MprisService::~MprisService()
{
    if (!isRegistered())
        return;
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    bus_.unregisterService(busName_);
}

PlaybackStatus MprisService::readStatus() const
{
    return readOr(callbacks_.status, PlaybackStatus::Stopped);
}

QByteArray MprisService::readFileName() const
{
    return readOr(callbacks_.fileName, QByteArray());
}

std::int32_t MprisService::readLength() const
{
    return readOr(callbacks_.lengthMs, std::int32_t{0});
}

bool MprisService::canGoNext() const
{
    return readOr(callbacks_.canGoNext, false);
}

bool MprisService::canGoPrevious() const
{
    return readOr(callbacks_.canGoPrevious, false);
}

bool MprisService::canSeek() const
{
    return static_cast<bool>(callbacks_.seek) && readLength() > 0 && !readFileName().isEmpty();
}

double MprisService::volume() const
{
    return readOr(callbacks_.volume, 1.0);
}

// A desktop's volume slider writes this: applied from the event loop, like a
// method's action, and published once the stream has it.
void MprisService::requestVolume(double volume)
{
    runAction([this, volume] {
        if (callbacks_.setVolume)
            callbacks_.setVolume(volume > 0 ? volume : 0.0);
    });
}

// A new track: its tags are read and its picture written, once; no track:
// no picture file.
void MprisService::followTrack(const QByteArray& file)
{
    if (file == trackName_)
        return;
    trackName_ = file;
    // The player opens a relative name against its current directory.
    trackPath_ = QByteArray::fromStdString(sys::absolutePath(file.toStdString()));
    trackTags_ = {};
    artUrl_.clear();
    coverArt_.remove();
    if (file.isEmpty() || !callbacks_.tags)
        return;
    try {
        trackTags_ = callbacks_.tags();
    } catch (...) {
        trackTags_ = {};
    }
    artUrl_ = coverArt_.replace(trackTags_.coverArt, trackTags_.coverArtType);
    trackTags_.coverArt.clear();
}

QString MprisService::playbackStatusText() const
{
    return statusText(readStatus());
}

QVariantMap MprisService::metadata()
{
    const QByteArray file = readFileName();
    followTrack(file);
    if (file.isEmpty())
        return {};
    return trackMetadata({trackPath_, trackTags_, readLength(), artUrl_});
}

bool MprisService::canPlay() const
{
    return !readFileName().isEmpty();
}

std::int64_t MprisService::positionUs() const
{
    return std::int64_t{readOr(callbacks_.positionMs, std::int32_t{0})} * 1000;
}

void MprisService::notify()
{
    const QString status = playbackStatusText();
    const QByteArray file = readFileName();
    const std::int32_t length = readLength();
    const bool playable = !file.isEmpty();
    const bool statusChanged = status != publishedStatus_;
    const bool trackChanged = file != publishedFile_ || length != publishedLength_;
    const bool playableChanged = playable != publishedCanPlay_;
    const bool next = canGoNext();
    const bool previous = canGoPrevious();
    const bool nextChanged = next != publishedCanGoNext_;
    const bool previousChanged = previous != publishedCanGoPrevious_;
    const bool seekable = static_cast<bool>(callbacks_.seek) && playable && length > 0;
    const bool seekableChanged = seekable != publishedCanSeek_;
    const double loudness = volume();
    const bool volumeChanged = loudness != publishedVolume_;
    publishedStatus_ = status;
    publishedFile_ = file;
    publishedLength_ = length;
    publishedCanPlay_ = playable;
    publishedCanGoNext_ = next;
    publishedCanGoPrevious_ = previous;
    publishedCanSeek_ = seekable;
    publishedVolume_ = loudness;
    // Unheard, a track's picture is not worth a file.
    if (!isRegistered()
        || !(statusChanged || trackChanged || playableChanged || nextChanged || previousChanged || seekableChanged
             || volumeChanged))
        return;

    QVariantMap changed;
    if (statusChanged)
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    if (trackChanged)
        changed.insert(QStringLiteral("Metadata"), metadata());
    if (playableChanged) {
        changed.insert(QStringLiteral("CanPlay"), playable);
        changed.insert(QStringLiteral("CanPause"), playable);
    }
    if (nextChanged)
        changed.insert(QStringLiteral("CanGoNext"), next);
    if (previousChanged)
        changed.insert(QStringLiteral("CanGoPrevious"), previous);
    if (seekableChanged)
        changed.insert(QStringLiteral("CanSeek"), seekable);
    if (volumeChanged)
        changed.insert(QStringLiteral("Volume"), loudness);
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    bus_.send(signal);
}

void MprisService::announceSeek()
{
    if (!isRegistered())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), kPlayerInterface,
                                                     QStringLiteral("Seeked"));
    signal << qlonglong{positionUs()};
    bus_.send(signal);
}

void MprisService::notifySoon()
{
    if (notifyQueued_)
        return;
    notifyQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            notifyQueued_ = false;
            notify();
        },
        Qt::QueuedConnection);
}

void MprisService::runAction(const std::function<void()>& action)
{
    // Queued: the bus caller gets its reply now, the action runs next in the
    // event loop (it may open a modal error box).
    QMetaObject::invokeMethod(
        this,
        [this, action] {
            if (action)
                runGuarded(action);
            notify();
        },
        Qt::QueuedConnection);
}

void MprisService::requestRaise()
{
    runAction(callbacks_.raise);
}

void MprisService::requestPlay()
{
    request(PlayerMethod::Play);
}

void MprisService::requestPause()
{
    request(PlayerMethod::Pause);
}

void MprisService::requestPlayPause()
{
    request(PlayerMethod::PlayPause);
}

void MprisService::requestStop()
{
    request(PlayerMethod::Stop);
}

// Whether there is a track to go to is asked when the action runs: a call
// made when there was none has no effect, as the interface asks.
void MprisService::requestNext()
{
    runAction([this] { goNext(); });
}

void MprisService::goNext()
{
    if (canGoNext() && callbacks_.next)
        callbacks_.next();
}

void MprisService::requestPrevious()
{
    runAction([this] {
        if (canGoPrevious() && callbacks_.previous)
            callbacks_.previous();
    });
}

// Seeks are judged when they run, against the track and position of that
// moment, like the transport methods.
void MprisService::requestSeek(std::int64_t offsetUs)
{
    runAction([this, offsetUs] {
        if (!canSeek())
            return;
        const std::int64_t lengthUs = std::int64_t{readLength()} * 1000;
        const std::int64_t target = positionUs() + offsetUs;
        if (offsetUs > 0 && target > lengthUs)
            goNext();
        else
            seekTo(std::clamp<std::int64_t>(target, 0, lengthUs));
    });
}

void MprisService::requestSetPosition(const QDBusObjectPath& trackId, std::int64_t positionUs)
{
    runAction([this, trackId, positionUs] {
        if (!canSeek() || positionUs < 0 || positionUs > std::int64_t{readLength()} * 1000)
            return;
        if (metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>() != trackId)
            return;
        seekTo(positionUs);
    });
}

// Microseconds to the device's milliseconds, rounded to the nearest.
void MprisService::seekTo(std::int64_t positionUs)
{
    callbacks_.seek(std::int32_t(std::min<std::int64_t>((positionUs + 500) / 1000, INT32_MAX)));
}

void MprisService::request(PlayerMethod method)
{
    // The button is chosen when the action runs, not when the call arrives:
    // of two PlayPause calls in a row, the second sees what the first did.
    runAction([this, method] { press(buttonFor(method, readStatus())); });
}

void MprisService::press(TransportButton button) const
{
    const std::function<void()>* action = nullptr;
    switch (button) {
    case TransportButton::None:
        return;
    case TransportButton::Play:
        action = &callbacks_.play;
        break;
    case TransportButton::Pause:
        action = &callbacks_.pause;
        break;
    case TransportButton::Stop:
        action = &callbacks_.stop;
        break;
    }
    if (action && *action)
        (*action)();
}

} // namespace sollumo::mpris
