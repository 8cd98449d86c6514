// Media keys and the desktop's media controls (MPRIS). A call presses the
// transport button that means what the call asks in the device's present
// state, or none (player_methods.h has the table), so it runs exactly what a
// click runs: nothing while the buttons are disabled (before the first
// selection), otherwise the bound handler inside the guard, with its timer
// rule and its error report. Keyboards' media keys reach the player only this
// way, through the desktop, which sends PlayPause for the play key.
//
// The controls show the open track as the device has it: its path's bytes,
// its length (announced again when it changes), and the tags and picture the
// file declared when it opened.
//
// Next and Previous select the following or preceding node of the tree in
// pre-order, as a click on it would: the selection then opens and plays the
// track and writes the playlist file. CanGoNext and CanGoPrevious follow the
// selection and the tree's rows. The end of a track selects nothing.
//
// Seek and SetPosition move the position as the bar does (ProgressBar1Seek);
// CanSeek holds while a track of known length is open, and Seeked follows
// every seek of the device.
//
// Volume is the device's stream volume, the figure the sound server's mixer
// shows; a change there or by a client is published. The window has no volume
// control of its own.

#include "form1.h"

#include "mpris_service.h"
#include "window_raise.h"

#include <QDBusConnection>
#include <QFile>

using sollumo::media::Mode;
using sollumo::mpris::PlaybackStatus;

namespace {
// A desktop session names its bus in the environment or keeps it at the
// user's runtime folder. Without either there is nobody to send media keys,
// and asking for the session bus would only make D-Bus start a bus of its
// own for the display (dbus-launch), which costs start-up time.
bool sessionBusExpected()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus"));
}
} // namespace

void TForm1::bindMediaControls()
{
    MediaControls = nullptr;
    if (!sessionBusExpected())
        return;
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
            [this] { return MediaPlayer1->isOpen() ? QByteArray::fromStdString(MediaPlayer1->FileName()) : QByteArray(); },
        .positionMs = [this] { return MediaPlayer1->Position(); },
        .lengthMs = [this] { return MediaPlayer1->isOpen() ? MediaPlayer1->Length() : 0; },
        .tags =
            [this] {
                const sollumo::media::TrackTags& tags = MediaPlayer1->Tags();
                return sollumo::mpris::TrackTags{
                    .title = tags.title,
                    .artists = tags.artists,
                    .album = tags.album,
                    .trackNumber = tags.trackNumber,
                    .coverArt = tags.coverArt,
                    .coverArtType = tags.coverArtType,
                };
            },
        // The interface's Raise carries no activation token.
        .raise = [this] { sollumo::desktop::bringToFront(this, {}); },
        .next = [this] { MediaControlsNext(); },
        .previous = [this] { MediaControlsPrevious(); },
        .canGoNext = [this] { return TreeView1->nextNode().isValid(); },
        .canGoPrevious = [this] { return TreeView1->previousNode().isValid(); },
        .seek = [this](std::int32_t positionMs) { ProgressBar1Seek(positionMs); },
        .volume = [this] { return MediaPlayer1->Volume(); },
        .setVolume = [this](double volume) { MediaPlayer1->setVolume(volume); },
    };
    // A child of the window, gone with it. Without a session bus it stays inert.
    MediaControls = new sollumo::mpris::MprisService(std::move(callbacks), QDBusConnection::sessionBus(), this);
    // Every change of the device's mode is published; queued, so the device is
    // never asked again from inside one of its own calls.
    connect(MediaPlayer1, &sollumo::media::MediaPlayer::modeChanged, MediaControls,
            [this] { MediaControls->notify(); }, Qt::QueuedConnection);
    connect(MediaPlayer1, &sollumo::media::MediaPlayer::lengthChanged, MediaControls,
            [this] { MediaControls->notify(); }, Qt::QueuedConnection);
    connect(MediaPlayer1, &sollumo::media::MediaPlayer::volumeChanged, MediaControls,
            [this] { MediaControls->notify(); }, Qt::QueuedConnection);
    // Every seek is told, whoever made it (the bar, its keys, a screen
    // reader, a client, Play starting an ended track again).
    connect(MediaPlayer1, &sollumo::media::MediaPlayer::seeked, MediaControls,
            [this] { MediaControls->announceSeek(); }, Qt::QueuedConnection);
    // Whether there is a next or previous node changes with the selection and
    // with the rows; a drop of many files is one change.
    const auto neighboursMayChange = [this] { MediaControls->notifySoon(); };
    connect(TreeView1->selectionModel(), &QItemSelectionModel::selectionChanged, MediaControls, neighboursMayChange);
    connect(TreeModel, &QAbstractItemModel::rowsInserted, MediaControls, neighboursMayChange);
    connect(TreeModel, &QAbstractItemModel::rowsRemoved, MediaControls, neighboursMayChange);
    connect(TreeModel, &QAbstractItemModel::modelReset, MediaControls, neighboursMayChange);
}

void TForm1::MediaControlsNext()
{
    TreeView1->selectNode(TreeView1->nextNode());
}

void TForm1::MediaControlsPrevious()
{
    TreeView1->selectNode(TreeView1->previousNode());
}
