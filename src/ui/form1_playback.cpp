// Playback handlers: opening the selected track, the transport buttons and
// the display tick. Each is a short sequence of calls on the components; a
// failure ends it at that step (the guard reports it), so a timer is only
// switched when the device call before it succeeded.

#include "form1.h"

#include "remaining_time.h"
#include "text_codec.h"

#include <algorithm>

using namespace sollumo;

void TForm1::TreeView1Change()
{
    const QModelIndex selected = TreeView1->selectedNode();
    if (!selected.isValid())
        return;
    SpeedButton1->setEnabled(true);
    SpeedButton2->setEnabled(true);
    SpeedButton3->setEnabled(true);
    MediaPlayer1->setFileName(text::fileSystemPath(TreeModel->tree().text(TreeModel->nodeAt(selected))));
    MediaPlayer1->Open();
    MediaPlayer1->Play();
    Timer2->setEnabled(true);
    Playlist->save(TreeModel->tree());
}

// A save asked for by a selection or a deletion has failed on the playlist's
// writer thread. Raised here, inside the guard, it shows the error box the
// handler would have shown itself, as soon as the failure is known: the
// track already plays by then, as it did when the save was its last step.
void TForm1::PlaylistSaveFailed(const std::exception_ptr& failure) { std::rethrow_exception(failure); }

void TForm1::SpeedButton1Click()
{
    MediaPlayer1->Play();
    Timer2->setEnabled(true);
}

void TForm1::SpeedButton2Click()
{
    MediaPlayer1->Pause();
    Timer2->setEnabled(true);
}

void TForm1::SpeedButton3Click()
{
    MediaPlayer1->Stop();
    Timer2->setEnabled(false);
}

// The bar shows the position in milliseconds against its fixed range; the
// labels count the remaining minutes and seconds down. Then Timer2 plans the
// next tick from what was shown (display_tick.h has the whole policy).
//
// While no device is open (a selection failed to open after an earlier track
// had switched the timer on) the tick asks the device nothing and leaves the
// display as it stands: the failed opening has been reported once, and every
// tick would otherwise add one more "No MCI device open" box on top of it.
void TForm1::Timer2Timer()
{
    if (ProgressBar1->maximum() == 0)
        return;
    if (!MediaPlayer1->isOpen()) {
        Timer2->waitForModeChange();
        return;
    }
    ProgressBar1->setPosition(MediaPlayer1->Position());
    const std::int32_t length = MediaPlayer1->Length();
    const std::int32_t position = MediaPlayer1->Position();
    // While the bar is dragged the labels count from the pointer's place.
    const std::int32_t shown = ProgressBar1->isDragging() ? ProgressBar1->Position() : position;
    ui::showRemainingTime(Label1, Label4, playback::remainingTimeText(length, shown));
    Timer2->plan(length, position, MediaPlayer1->Mode());
}

// Seeking: the device moves, keeping its mode (playing goes on, paused and
// stopped stay), and the display shows the new place at once, whether Timer2
// runs or not; a running Timer2 plans its next tick from there. With no track
// open nothing happens (the bar asks only while a track of known length is
// open; a client's request may come after the track closed).
void TForm1::ProgressBar1Seek(std::int32_t positionMs)
{
    if (!MediaPlayer1->isOpen())
        return;
    MediaPlayer1->Seek(positionMs);
    Timer2Timer();
}

void TForm1::ProgressBar1Step(std::int32_t deltaMs)
{
    if (!MediaPlayer1->isOpen())
        return;
    const std::int64_t target = std::int64_t{MediaPlayer1->Position()} + deltaMs;
    ProgressBar1Seek(std::int32_t(std::clamp<std::int64_t>(target, 0, INT32_MAX)));
}

void TForm1::ProgressBar1Drag(std::int32_t positionMs)
{
    if (MediaPlayer1->isOpen())
        ui::showRemainingTime(Label1, Label4, playback::remainingTimeText(MediaPlayer1->Length(), positionMs));
}

void TForm1::MediaPlayer1Change()
{
    ProgressBar1->setTrackLength(MediaPlayer1->isOpen() ? MediaPlayer1->Length() : 0);
}

namespace sollumo::ui {

void showRemainingTime(QLabel* minutes, QLabel* seconds, const playback::RemainingTimeText& text)
{
    setCaption(seconds, text.seconds);
    setCaption(minutes, text.minutes);
}

} // namespace sollumo::ui
