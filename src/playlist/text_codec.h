#pragma once
// Conversions of node texts ("program text", see playlist_tree.h) to what
// the window shows, to what the file system is given, and back.

#include <QString>

#include <string>
#include <string_view>

namespace sollumo::playlist {

// For the tree view: escaped undecodable bytes show as U+FFFD.
QString displayText(std::string_view programText);
// From an edit in place, or a path chosen in the file dialog.
std::string programTextFromDisplay(const QString& text);
// The bytes to hand to open(2) and friends: the locale's character set, an
// escaped byte given back as itself.
std::string fileSystemPath(std::string_view programText);
// The inverse, for a path the system handed us (a chosen file, a directory).
std::string programTextFromFileSystem(std::string_view bytes);

} // namespace sollumo::playlist
