#pragma once
// The main window, Form1. Its components and their designed values come from
// the window description (resources/ui/form1.ui, compiled in); this class adds
// what a form cannot hold (the font, the fixed frame, Timer2, the pop-up menu),
// binds every event to its handler in one place (bindEvents) and runs the
// creation sequence FormCreate at the end of construction, inside the guard.
//
// Handlers are short sequences of calls on the components and keep no data of
// their own. They are public so that the parts of the program that fill them
// in can be tested through them. Each runs inside sollumo::guarded: a failure
// reaches the application's error box and the program goes on.
//
// Ownership: every component is a Qt child of the window (or of a panel); the
// playlist store is owned by the tree's model, which the window owns, and the
// playlist file's saver (with its writer thread) by the window too.
//
// Closing the window waits for the playlist's saves still under way or
// waiting (playlist_saver.h), so the last selection or deletion is on disk
// when the program ends.

#include "drop_progress.h"
#include "playlist_model.h"
#include "speed_button.h"
#include "tree_drop_target.h"
#include "tree_view.h"
#include "ui_form1.h"

#include "display_tick.h"
#include "drop_walk.h"
#include "media_player.h"
#include "open_dialog.h"
#include "playlist_saver.h"
#include "remaining_time.h"

#include <QMenu>
#include <QWidget>

#include <memory>

namespace sollumo::mpris {
class MprisService;
}

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT
public:
    // Sets Form1 first, so the handlers run by FormCreate can reach it.
    TForm1();
    ~TForm1() override;

    // Components not on the form's surface.
    sollumo::media::MediaPlayer* MediaPlayer1; // the hidden media device; nothing open at start
    std::unique_ptr<sollumo::OpenDialog> OpenDialog1; // the add button's file-open dialog
    sollumo::mpris::MprisService* MediaControls; // media keys: press the transport buttons; null without a session bus
    sollumo::playback::DisplayTick* Timer2; // the display tick: off, interval 1 ms; plans each next tick, follows MediaPlayer1's mode
    QMenu* PopupMenu1;   // items N1..N9; only N9 ("Выход") acts
    sollumo::ui::PlaylistModel* TreeModel; // the store behind TreeView1
    sollumo::playlist::PlaylistSaver* Playlist; // the playlist file: read by FormCreate, saved off the window's thread after selections and deletions
    sollumo::ui::TreeDropTarget* TreeDropTarget1; // files dropped on TreeView1
    sollumo::adding::DropWalk* DropWalk1; // walks what was dropped, off the GUI thread
    sollumo::ui::DropProgress* DropProgress1; // a long walk's progress; Escape cancels it

    // The creation sequence: five button pictures and the playlist file, then
    // the track count. The first failure ends it.
    void FormCreate();

    // Bound handlers (bindEvents has the table).
    void SpeedButton1Click(); // play
    void SpeedButton2Click(); // pause or resume
    void SpeedButton3Click(); // stop
    void SpeedButton6Click(); // delete the selected track
    void SpeedButton7Click(); // add a track
    void TreeView1DragDrop(const std::vector<std::string>& dropped); // walk dropped files and folders
    void DropWalk1Finished(const sollumo::adding::DropContents& contents); // add what the walk found
    void TreeView1EditRefused(); // an edit in place the playlist file could not hold was undone
    void TreeView1Change();   // a node has become selected: open and play it
    void PlaylistSaveFailed(const std::exception_ptr& failure); // a save asked for by a selection or deletion failed
    void Timer2Timer();       // progress bar and remaining time
    void ProgressBar1Seek(std::int32_t positionMs); // a click, drag, key or client moves the position there
    void ProgressBar1Step(std::int32_t deltaMs);    // a key moves the position by deltaMs
    void ProgressBar1Drag(std::int32_t positionMs); // a drag shows the remaining time from the pointer's place
    void MediaPlayer1Change(); // the device's mode or length changed: how far the bar can seek
    void N9Click();           // "Выход": close the window
    void MediaControlsNext();     // Next of the media keys: select the next node in pre-order
    void MediaControlsPrevious(); // Previous of the media keys: select the previous node

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void bindEvents();
    void bindMediaControls();
    void applyFrame();
};

// The one main window, set while it lives.
extern TForm1* Form1;

namespace sollumo::ui {
// Sets a label's caption; the label sizes itself to the text, its top-left
// corner stays (a classic auto-sized label).
void setCaption(QLabel* label, const QString& text);

// The track count label: "Количество треков: " and the number of all nodes.
void showTrackCount(QLabel* label, std::size_t count);

// The remaining-time labels, seconds first; each sizes itself to its text.
void showRemainingTime(QLabel* minutes, QLabel* seconds, const playback::RemainingTimeText& text);

// Fixed paths of the creation sequence, relative to the current directory.
inline constexpr const char* kPlayGlyph = "Resource/graphics/button/play.bmp";
inline constexpr const char* kPauseGlyph = "Resource/graphics/button/pause.bmp";
inline constexpr const char* kStopGlyph = "Resource/graphics/button/stop.bmp";
inline constexpr const char* kAddGlyph = "Resource/graphics/button/plus_playlist_treck.bmp";
inline constexpr const char* kDeleteGlyph = "Resource/graphics/button/minus_playlist_treck.bmp";
} // namespace sollumo::ui
