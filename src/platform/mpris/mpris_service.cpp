#include "mpris_service.h"

#include "file_url.h"
#include "guard.h"
#include "mpris_adaptors.h"
#include "process_paths.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>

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
    if (!callbacks_.status)
        return PlaybackStatus::Stopped;
    try {
        return callbacks_.status();
    } catch (...) {
        return PlaybackStatus::Stopped;
    }
}

QByteArray MprisService::readFileName() const
{
    if (!callbacks_.fileName)
        return {};
    try {
        return callbacks_.fileName();
    } catch (...) {
        return {};
    }
}

std::int32_t MprisService::readLength() const
{
    if (!callbacks_.lengthMs)
        return 0;
    try {
        return callbacks_.lengthMs();
    } catch (...) {
        return 0;
    }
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
    if (!callbacks_.positionMs)
        return 0;
    try {
        return std::int64_t{callbacks_.positionMs()} * 1000;
    } catch (...) {
        return 0;
    }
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
    publishedStatus_ = status;
    publishedFile_ = file;
    publishedLength_ = length;
    publishedCanPlay_ = playable;
    // Unheard, a track's picture is not worth a file.
    if (!isRegistered() || !(statusChanged || trackChanged || playableChanged))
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
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    bus_.send(signal);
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
