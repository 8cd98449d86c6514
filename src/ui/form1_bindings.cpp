// Every event the program handles, and its handler: the one place where the
// window's components meet the code. Each handler runs inside the guard, so a
// failure goes to the error box and never crosses the event loop.

#include "form1.h"

#include "guard.h"
#include "message_dialog.h"

using sollumo::guarded;

void TForm1::bindEvents()
{
    connect(SpeedButton1, &QAbstractButton::clicked, this, guarded([this](bool) { SpeedButton1Click(); }));
    connect(SpeedButton2, &QAbstractButton::clicked, this, guarded([this](bool) { SpeedButton2Click(); }));
    connect(SpeedButton3, &QAbstractButton::clicked, this, guarded([this](bool) { SpeedButton3Click(); }));
    connect(SpeedButton7, &QAbstractButton::clicked, this, guarded([this](bool) { SpeedButton7Click(); }));
    connect(SpeedButton6, &QAbstractButton::clicked, this, guarded([this](bool) { SpeedButton6Click(); }));
    connect(TreeDropTarget1, &sollumo::ui::TreeDropTarget::filesDropped, this,
            guarded([this](const std::vector<std::string>& dropped) { TreeView1DragDrop(dropped); }));
    connect(DropWalk1, &sollumo::adding::DropWalk::finished, this,
            guarded([this](const sollumo::adding::DropContents& contents) { DropWalk1Finished(contents); }));
    // Queued: the refusal is told once the editor has closed, not from
    // inside its commit, where a dialog taking the focus would commit again.
    connect(TreeModel, &sollumo::ui::PlaylistModel::editRefused, this, guarded([this] { TreeView1EditRefused(); }),
            Qt::QueuedConnection);
    connect(TreeView1, &sollumo::ui::TreeView::selectedNodeChanged, this, guarded([this] { TreeView1Change(); }));
    // The playlist is saved off the window's thread (playlist_saver.h): what
    // a save ends with comes back here, a failure into the guard as if the
    // handler that asked for it had thrown it, a notice to the user.
    connect(Playlist, &sollumo::playlist::PlaylistSaver::failed, this,
            guarded([this](const std::exception_ptr& failure) { PlaylistSaveFailed(failure); }));
    connect(Playlist, &sollumo::playlist::PlaylistSaver::told, this,
            guarded([](const QString& notice) { sollumo::showMessage(notice); }));
    // Timer2 also ticks at once when MediaPlayer1's mode or length changes: it
    // follows the device itself (display_tick.h).
    connect(Timer2, &sollumo::playback::DisplayTick::OnTimer, this, guarded([this] { Timer2Timer(); }));
    connect(N9, &QAction::triggered, this, guarded([this](bool) { N9Click(); }));
    connect(ProgressBar1, &sollumo::PositionBar::seekRequested, this,
            guarded([this](int positionMs) { ProgressBar1Seek(positionMs); }));
    connect(ProgressBar1, &sollumo::PositionBar::stepRequested, this,
            guarded([this](int deltaMs) { ProgressBar1Step(deltaMs); }));
    connect(ProgressBar1, &sollumo::PositionBar::dragMoved, this,
            guarded([this](int positionMs) { ProgressBar1Drag(positionMs); }));
    // Queued, like the tick: the device is not asked from inside its own call.
    connect(MediaPlayer1, &sollumo::media::MediaPlayer::modeChanged, this,
            guarded([this](sollumo::media::Mode) { MediaPlayer1Change(); }), Qt::QueuedConnection);
    connect(MediaPlayer1, &sollumo::media::MediaPlayer::lengthChanged, this,
            guarded([this](std::int32_t) { MediaPlayer1Change(); }), Qt::QueuedConnection);

    for (QFrame* panel : {Panel1, Panel2, Panel3}) {
        connect(panel, &QWidget::customContextMenuRequested, this,
                guarded([this, panel](const QPoint& pos) { PopupMenu1->popup(panel->mapToGlobal(pos)); }));
    }
}
