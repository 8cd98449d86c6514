/*
 * Answers D-Bus property reads and method calls by handing them to MprisService. Playback state is
 * read at once, while the methods and the volume write only queue an action on the event loop, so
 * they return before it has run and a read right after may still see the old state.
 */
#include "mpris_adaptors.h"

#include "mpris_service.h"

namespace sollumo::mpris {

RootAdaptor::RootAdaptor(MprisService* service, QObject* object)
    : QDBusAbstractAdaptor(object), service_(service)
{
}

bool RootAdaptor::canRaise() const
{
    return service_->canRaise();
}

void RootAdaptor::Raise()
{
    service_->requestRaise();
}

QString RootAdaptor::identity() const
{
    return QStringLiteral("Sollumo");
}

QString RootAdaptor::desktopEntry() const
{
    return QString::fromLatin1(MprisService::kDesktopEntry);
}

PlayerAdaptor::PlayerAdaptor(MprisService* service, QObject* object)
    : QDBusAbstractAdaptor(object), service_(service)
{
}

QString PlayerAdaptor::playbackStatus() const
{
    return service_->playbackStatusText();
}

// Not a plain read: the service may first load a new track's tags and write its cover file.
QVariantMap PlayerAdaptor::metadata() const
{
    return service_->metadata();
}

// In microseconds: the service multiplies its milliseconds by 1000, so 1500 ms gives 1500000.
qlonglong PlayerAdaptor::position() const
{
    return service_->positionUs();
}

bool PlayerAdaptor::canPlay() const
{
    return service_->canPlay();
}

bool PlayerAdaptor::canGoNext() const
{
    return service_->canGoNext();
}

bool PlayerAdaptor::canGoPrevious() const
{
    return service_->canGoPrevious();
}

double PlayerAdaptor::volume() const
{
    return service_->volume();
}

void PlayerAdaptor::setVolume(double volume)
{
    service_->requestVolume(volume);
}

bool PlayerAdaptor::canSeek() const
{
    return service_->canSeek();
}

// The offset counts from the position when the queued action runs; going past the end asks for the
// next track.
void PlayerAdaptor::Seek(qlonglong offset)
{
    service_->requestSeek(offset);
}

void PlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    service_->requestSetPosition(trackId, position);
}

void PlayerAdaptor::Next()
{
    service_->requestNext();
}

void PlayerAdaptor::Previous()
{
    service_->requestPrevious();
}

void PlayerAdaptor::Play()
{
    service_->requestPlay();
}

void PlayerAdaptor::Pause()
{
    service_->requestPause();
}

void PlayerAdaptor::PlayPause()
{
    service_->requestPlayPause();
}

void PlayerAdaptor::Stop()
{
    service_->requestStop();
}

} // namespace sollumo::mpris
