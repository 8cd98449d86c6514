#pragma once
// The playlist file, saved off the window's thread: a selection or a deletion
// asks for a save and goes on at once, while the bytes and their flush, which
// can take seconds on a busy or network disk, go to the disk on a writer
// thread of this object's own.
//
// Each save is PlaylistFile::save with all its rules (playlist_file.h): the
// same bytes, owner and mode, the same guarantees after a kill or a full
// disk, the same messages, the backup of a partly read file and its notice.
//
// Threads and order:
// - The writer thread runs ten nice steps below the process (on Linux a
//   thread's own), so that a long save gives way to the window's thread and
//   the media pipeline's; it only takes longer on a processor kept busy.
// - save() runs on the object's thread (the GUI thread). It takes a snapshot
//   of the tree as it stands, which costs nothing (the tree copies its nodes
//   only at its next change, and only while the snapshot is still held), and
//   hands it to the writer thread.
// - Saves land in the order asked for. A save still waiting is replaced by a
//   newer one, so the file always ends as the newest tree; a save under way
//   is never cut short.
// - What a save ends with comes back to the object's thread as soon as it is
//   known, in order: failed() with the exception PlaylistFile::save threw,
//   told() with a notice it gave. Connected through the guard, a failure
//   reaches the error box as it would from the handler that asked.
// - finish() waits for the save under way and the one waiting, then reports
//   what they ended with before it returns: the window calls it as it closes,
//   so a selection made just before is on disk when the process ends. The
//   destructor waits the same way and reports nothing.
// - load() reads on the calling thread, once no save runs: reads and saves of
//   the one PlaylistFile never overlap.
//
// The wait in finish() and in the destructor has no limit: a save is never
// given up, as the synchronous save it replaces never was.

#include "playlist_file.h"
#include "playlist_tree.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace sollumo::playlist {

class PlaylistSaver : public QObject {
    Q_OBJECT
public:
    explicit PlaylistSaver(text::ProgramTextView path = kPlaylistPath, QObject* parent = nullptr);
    ~PlaylistSaver() override;

    // Reads the file into tree as PlaylistFile::load does (and throws what it
    // throws), once the saves asked for before have ended.
    void load(PlaylistTree& tree);
    // Saves tree as it stands now, on the writer thread.
    void save(const PlaylistTree& tree);
    // Waits until no save runs or waits, then reports what they ended with.
    void finish();

    // What a save does with its snapshot: PlaylistFile::save, unless a test
    // puts in one that waits for its turn first. Runs on the writer thread.
    using Write = std::function<void(PlaylistFile& file, const PlaylistTree& tree)>;
    void setWrite(Write write);

Q_SIGNALS:
    // A save failed; the exception is what PlaylistFile::save threw.
    void failed(const std::exception_ptr& failure);
    // A save told the user something that is no failure (playlist_file.h).
    void told(const QString& notice);

private:
    struct State;
    static void writeLoop(const std::shared_ptr<State>& state);
    void report();

    std::shared_ptr<State> state_; // shared with the writer thread
    std::thread writer_;           // started by the first save
};

} // namespace sollumo::playlist
