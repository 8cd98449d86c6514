#pragma once
// Conversions of node texts ("program text", see playlist_tree.h) to what
// the window shows, to what the file system is given, and back.

#include <QString>

#include <string>
#include <string_view>

namespace sollumo::playlist {

// For the tree view: escaped undecodable bytes show as U+FFFD.
QString displayText(std::string_view programText);
// From a path chosen in the file dialog, or a text typed in.
std::string programTextFromDisplay(const QString& text);
// What an edit in place leaves in a node that held before. The editor starts
// from the shown text, where each undecodable byte is U+FFFD: an edit that
// leaves that text as it was keeps the node's own bytes, any other stores
// what was typed.
std::string programTextFromEdit(std::string_view before, const QString& edited);
// The bytes to hand to open(2) and friends: the locale's character set, an
// escaped byte given back as itself.
std::string fileSystemPath(std::string_view programText);
// The inverse, for a path the system handed us (a chosen file, a directory).
std::string programTextFromFileSystem(std::string_view bytes);

} // namespace sollumo::playlist
