#pragma once
// What a drop of files and folders adds to the playlist, in order.
//
// A dropped file is added as it is, whatever its name (as the add button
// adds any chosen file). A dropped folder (or a link to one) stands for the
// regular files below it whose names end in an audio extension the player
// opens, found depth first: the entries of each folder in natural order
// (natural_order.h), files and folders interleaved, each folder expanded
// where it stands. Below a dropped folder, links to folders are not entered,
// so a link loop ends the walk; links to regular files count as files.
// Folders that cannot be read, and anything else (devices, pipes, broken
// links), are passed over without a word: a drop does not fail.
//
// The walk keeps its own stack: a deep tree of folders costs no recursion.

#include <string>
#include <string_view>
#include <vector>

namespace sollumo::adding {

// True when name ends in .wav, .mp3, .flac, .ogg, .oga, .opus, .m4a, .aac,
// .wma, .mid or .midi, in any case.
bool hasAudioExtension(std::string_view name) noexcept;

// The files for the dropped paths (file-system bytes), in the order given.
// Paths found in a folder are the folder's path as given, a '/', and the
// names below it.
std::vector<std::string> filesOfDrop(const std::vector<std::string>& dropped);

} // namespace sollumo::adding
