// Media keys and the desktop's media controls (MPRIS). They press the
// transport buttons, so they run exactly what a click runs: nothing while the
// buttons are disabled (before the first selection), otherwise the bound
// handler inside the guard, with its timer rule and its error report.

#include "form1.h"

#include "mpris_service.h"

#include <QDBusConnection>
#include <QFile>

using sollumo::media::Mode;
using sollumo::mpris::PlaybackStatus;

void TForm1::bindMediaControls()
{
    sollumo::mpris::Callbacks callbacks{
        .play = [this] { SpeedButton1->click(); },
        .pause = [this] { SpeedButton2->click(); },
        .stop = [this] { SpeedButton3->click(); },
        .status =
            [this] {
                switch (MediaPlayer1->Mode()) {
                case Mode::Playing:
                    return PlaybackStatus::Playing;
                case Mode::Paused:
                    return PlaybackStatus::Paused;
                default:
                    return PlaybackStatus::Stopped;
                }
            },
        .fileName =
            [this] {
                return MediaPlayer1->isOpen() ? QFile::decodeName(QByteArray::fromStdString(MediaPlayer1->FileName()))
                                              : QString();
            },
        .positionMs = [this] { return MediaPlayer1->Position(); },
    };
    // A child of the window, gone with it. Without a session bus it stays inert.
    MediaControls = new sollumo::mpris::MprisService(std::move(callbacks), QDBusConnection::sessionBus(), this);
    // Every change of the device's mode is published; queued, so the device is
    // never asked again from inside one of its own calls.
    connect(MediaPlayer1, &sollumo::media::MediaPlayer::modeChanged, MediaControls,
            [this] { MediaControls->notify(); }, Qt::QueuedConnection);
}
