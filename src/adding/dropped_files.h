#pragma once
// What a drop of files and folders adds to the playlist, in order.
//
// A dropped file is added as it is, whatever its name (as the add button
// adds any chosen file). A dropped folder (or a link to one) stands for the
// regular files below it whose names end in an audio extension the player
// opens, found depth first: the entries of each folder in natural order
// (natural_order.h), files and folders interleaved, each folder expanded
// where it stands. Below a dropped folder, links to folders are not entered,
// and no folder is entered twice (the same device and inode: a bind mount of
// a folder inside itself, a folder reached again through another mount), so
// every walk ends. Links to regular files count as files. Folders that cannot
// be read, and anything else (devices, pipes, broken links), are passed over
// without a word: a drop does not fail.
//
// The walk keeps its own stack: a deep tree of folders costs no recursion.
// It may run on any thread; a WalkControl lets another thread follow and end
// it (drop_walk.h runs it off the window's thread).

#include "program_text.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sollumo::adding {

// Shared between a walk and the thread that watches it; every member may be
// called from any thread.
class WalkControl {
public:
    // Asks the walk to end at its next entry; what it found is then partial.
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }
    // Tracks found so far, for a progress display.
    std::size_t tracksFound() const noexcept { return tracks_.load(std::memory_order_relaxed); }
    void addTracks(std::size_t n) noexcept { tracks_.fetch_add(n, std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<std::size_t> tracks_{0};
};

// True when name ends in .wav, .mp3, .flac, .ogg, .oga, .opus, .m4a, .aac,
// .wma, .mid or .midi, in any case.
bool hasAudioExtension(std::string_view name) noexcept;

// The files for the dropped paths (file-system bytes), in the order given.
// Paths found in a folder are the folder's path as given, a '/', and the
// names below it. Each dropped folder is walked on its own: one dropped twice
// gives its tracks twice, as a file dropped twice is added twice. With a
// control, the walk counts what it finds there and stops early once it is
// cancelled.
std::vector<std::string> filesOfDrop(const std::vector<std::string>& dropped, WalkControl* control = nullptr);

// What the playlist gets from a drop.
struct DropContents {
    std::vector<text::ProgramText> texts; // each track's node text, in order
    std::size_t passedOver = 0;     // tracks left out: the playlist file cannot hold their names
};

// The tracks of filesOfDrop as node texts; those the playlist file cannot
// hold (playlist_format.h: a line break in a name, a blank at the start) are
// left out and counted.
DropContents contentsOfDrop(const std::vector<std::string>& dropped, WalkControl* control = nullptr);

} // namespace sollumo::adding
