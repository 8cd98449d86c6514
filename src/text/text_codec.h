#pragma once
// Program text (program_text.h) to what the window shows, to what the file
// system is given, and back. Node texts and the playlist's path are program
// text; the window's texts are display text (QString); paths handed to
// open(2) and friends, or taken from the system, are file-system bytes
// (std::string in the locale's character set).

#include "program_text.h"

#include <QString>

#include <string>
#include <string_view>

namespace sollumo::text {

// For the tree view: escaped undecodable bytes show as U+FFFD.
QString displayText(ProgramTextView programText);
// From a text typed in.
ProgramText programTextFromDisplay(const QString& text);
// What an edit in place leaves in a node that held before. The editor starts
// from the shown text, where each undecodable byte is U+FFFD: an edit that
// leaves that text as it was keeps the node's own bytes, any other stores
// what was typed.
ProgramText programTextFromEdit(ProgramTextView before, const QString& edited);
// The bytes to hand to open(2) and friends: the locale's character set, an
// escaped byte given back as itself.
std::string fileSystemPath(ProgramTextView programText);
// The inverse, for a path the system handed us (a chosen or dropped file, a
// directory).
ProgramText programTextFromFileSystem(std::string_view bytes);

} // namespace sollumo::text
