#pragma once
// `OpenDialog1`: the file-open dialog of the add-track button.
//
// Settings as the window leaves them: no filter (all files offered), one
// file per use, the chosen name need not exist, no preset folder, no title
// of our own. After each confirmed use FileName() holds the chosen file's
// full path and the next use offers it again as the initial file name; it
// is not kept beyond the run.
//
// The dialog is Qt's own (not the desktop's native one) so that the
// application's theme draws it, and choosing a file never moves the
// process's current directory: the playlist file's relative path keeps
// resolving where it did at start.

#include <QString>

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

private:
    QWidget* owner_;
    QString fileName_;
};

} // namespace sollumo
