#pragma once
// The two kinds of message the program shows. Both are modal and return when
// the user has closed them; meanwhile the event loop runs (timers tick).
// Tests find them with QApplication::activeModalWidget() and close them with
// real key presses; the object names below let them tell the parts apart.

#include <QString>

namespace sollumo {

// The error box: a QMessageBox owned by the active window, captioned with the
// program's Title (program_title.h), the critical icon and one OK button. The
// text is shown as given (the caller has applied the full-stop rule).
void showErrorBox(const QString& text);

// The information dialog: captioned with the program's Title, centred on
// the screen, no icon, the text in a word-wrapped label (object name
// "Message") at most half the screen wide, one "OK" button (object name "OK")
// that both Enter and Escape press.
void showMessage(const QString& text);

} // namespace sollumo
