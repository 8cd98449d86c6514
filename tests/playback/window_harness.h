#pragma once
// Drives the real main window as a user would: a working folder with a
// playlist, the window shown offscreen, nodes chosen with the mouse or the
// arrow keys, buttons clicked.

#include "form1.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

namespace sollumo::test {

// A modal dialog that no test step answers would hang the test: after ten
// seconds it is reported and rejected.
class ModalWatchdog {
public:
    ModalWatchdog()
    {
        timer_.setInterval(1000);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != seen_) {
                seen_ = modal;
                seconds_ = 0;
            } else if (modal && ++seconds_ >= 10) {
                ADD_FAILURE() << "a dialog was left open: " << modal->windowTitle().toStdString() << " / "
                              << modal->metaObject()->className();
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
    QWidget* seen_ = nullptr;
    int seconds_ = 0;
};

struct ShownWindow {
    ModalWatchdog watchdog;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>();

    ShownWindow()
    {
        form->show();
        form->activateWindow();
        form->TreeView1->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    QModelIndex node(int row, const QModelIndex& parent = {}) const
    {
        return form->TreeModel->index(row, 0, parent);
    }
    void click(const QModelIndex& index) const
    {
        form->TreeView1->scrollTo(index);
        QTest::mouseClick(form->TreeView1->viewport(), Qt::LeftButton, {},
                          form->TreeView1->visualRect(index).center());
    }
    void press(QAbstractButton* button) const { QTest::mouseClick(button, Qt::LeftButton); }
    // Waits for the playlist's saves asked for so far (they run off the
    // window's thread); a failure among them reaches the guard first.
    void saved() const { form->Playlist->finish(); }
    QString label(QLabel* l) const { return l->text(); }
    bool playing() const { return form->MediaPlayer1->Mode() == media::Mode::Playing; }
};

// Answers the next modal dialog (message box or information dialog): records
// its caption and text, then presses Return, as a user would.
struct DialogAnswer {
    QString caption;
    QString text;
    int seen = 0;
};
inline void answerNextDialog(DialogAnswer& answer)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, &answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll->stop();
        poll->deleteLater();
        ++answer.seen;
        answer.caption = modal->windowTitle();
        if (auto* message = modal->findChild<QLabel*>("Message"))
            answer.text = message->text();
        else if (auto* text = modal->findChild<QLabel*>("qt_msgbox_label"))
            answer.text = text->text();
        QTest::keyClick(modal, Qt::Key_Return);
    });
    poll->start();
}

} // namespace sollumo::test
