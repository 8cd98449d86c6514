#include "mpris_service.h"

#include "guard.h"
#include "mpris_adaptors.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>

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

// A track id is an object path of our own; derived from the file name so
// that every read between two changes of track agrees on it.
QDBusObjectPath trackId(const QString& absolutePath)
{
    const QByteArray digest =
        QCryptographicHash::hash(absolutePath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDBusObjectPath(QStringLiteral("/org/sollumo/sollumo/track/t") + QString::fromLatin1(digest));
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

QString MprisService::readFileName() const
{
    if (!callbacks_.fileName)
        return {};
    try {
        return callbacks_.fileName();
    } catch (...) {
        return {};
    }
}

QString MprisService::playbackStatusText() const
{
    return statusText(readStatus());
}

QVariantMap MprisService::metadata() const
{
    const QString name = readFileName();
    if (name.isEmpty())
        return {};
    // The player opens a relative name against its current directory.
    const QString absolute = QDir::current().absoluteFilePath(name);
    return {
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId(absolute))},
        {QStringLiteral("xesam:url"), QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)},
        {QStringLiteral("xesam:title"), QFileInfo(name).fileName()},
    };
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
    const QString file = readFileName();
    QVariantMap changed;
    if (status != publishedStatus_)
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    if (file != publishedFile_)
        changed.insert(QStringLiteral("Metadata"), metadata());
    publishedStatus_ = status;
    publishedFile_ = file;
    if (changed.isEmpty() || !isRegistered())
        return;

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
