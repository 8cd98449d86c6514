#pragma once
// `OpenDialog1`: the file-open dialog of the add-track button.
//
// Settings as the window leaves them: no filter (all files offered), one
// file per use, the chosen name need not exist, no preset folder, no title
// of our own. After each confirmed use FileName() holds the chosen file's
// full path and the next use offers it again as the initial file name; it
// is not kept beyond the run. chosenPath() holds the same path as the bytes
// the file system knows it by, taken from the dialog's URL as a drop's are:
// the path to keep and open, where FileName() is for showing.
//
// Qt names files in UTF-8 on Linux, whatever the locale: a name that is not
// valid UTF-8 (a Latin-1 "caf\xE9.mp3") is left out of the dialog's listing
// and cannot be typed either, so such a file can only come in by a drop. In a
// locale of another character set the bytes are still those of the file the
// dialog showed.
//
// The dialog is Qt's own (not the desktop's native one) so that the
// application's theme draws it, and choosing a file never moves the
// process's current directory: the playlist file's relative path keeps
// resolving where it did at start.

#include <QString>

#include <string>

class QWidget;

namespace sollumo {

class OpenDialog {
public:
    explicit OpenDialog(QWidget* owner = nullptr) : owner_(owner) {}

    // Shows the dialog modally; true when the user confirmed a file, false
    // when they cancelled or closed it, or the dialog could not be shown.
    bool Execute();

    const QString& FileName() const { return fileName_; }
    void setFileName(const QString& name) { fileName_ = name; }
    const std::string& chosenPath() const { return chosenPath_; }

private:
    QWidget* owner_;
    QString fileName_;
    std::string chosenPath_;
};

} // namespace sollumo
