#pragma once
// Drives Qt's own file dialog as a user at the keyboard would. Header-only:
// for test programs that link Qt Widgets and Qt Test.

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace sollumo::test {

inline QLineEdit* fileNameEdit(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>("fileNameEdit"); }

// Types a name, relative to the folder the dialog shows, and presses Return.
inline void typeAndConfirm(QFileDialog* dialog, const QString& name)
{
    QLineEdit* edit = fileNameEdit(dialog);
    // The dialog settles its folder and buttons through queued events; type
    // only once it has, and confirm once Open takes the name.
    static_cast<void>(QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000)); // later steps show a failure
    QTest::qWait(50);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // keyClicks knows ASCII only; other letters go as key events that carry
    // their text, as an input method sends them.
    for (const QChar c : name) {
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QPushButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    static_cast<void>(QTest::qWaitFor([&] { return open->isEnabled(); }, 5000));
    QTest::keyClick(edit, Qt::Key_Return);
    // A completion list that opened while typing takes the first Return.
    if (dialog->isVisible() && edit->text() == name)
        QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace sollumo::test
