#pragma once
// Watches for the next modal dialog, records what it shows and closes it with
// a real key press, so code that blocks in exec() can be driven from a test.
// If no dialog comes before the deadline the watcher stops on its own.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <chrono>

namespace sollumo::testing {

struct SeenDialog {
    bool seen = false;
    QString caption;
    QString text; // the message box's text, or the "Message" label's
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool hasParent = false;
    QRect geometry;
    bool closedByKey = false; // the key press alone closed it
    bool finished = false;    // closedByKey is known
};

class ModalWatcher : public QObject {
public:
    explicit ModalWatcher(Qt::Key closeKey = Qt::Key_Return,
                          std::chrono::milliseconds deadline = std::chrono::seconds(10))
        : closeKey_(closeKey)
    {
        connect(&poll_, &QTimer::timeout, this, [this] { look(); });
        poll_.start(10);
        QTimer::singleShot(deadline, this, [this] { poll_.stop(); });
    }

    const SeenDialog& seen() const { return seen_; }

    // Waits until the dialog seen has been dealt with.
    bool waitFinished() { return QTest::qWaitFor([this] { return seen_.finished; }, 5000); }

private:
    void look()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll_.stop();
        seen_.seen = true;
        seen_.caption = dialog->windowTitle();
        seen_.hasParent = dialog->parentWidget() != nullptr;
        seen_.geometry = dialog->frameGeometry();
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            seen_.text = box->text();
            seen_.icon = box->icon();
        } else if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("Message"))) {
            seen_.text = label->text();
        }
        for (auto* button : dialog->findChildren<QPushButton*>())
            seen_.buttons << button->text();
        QTest::keyClick(dialog, closeKey_);
        if (!dialog->isVisible()) {
            seen_.closedByKey = seen_.finished = true;
            return;
        }
        // Some buttons answer a key after a short animation; a dialog that
        // ignored the key altogether must not hang the test.
        QPointer<QDialog> guard(dialog);
        QTimer::singleShot(500, this, [this, guard] {
            seen_.closedByKey = !guard || !guard->isVisible();
            if (!seen_.closedByKey)
                guard->done(QDialog::Rejected);
            seen_.finished = true;
        });
    }

    Qt::Key closeKey_;
    QTimer poll_;
    SeenDialog seen_;
};

} // namespace sollumo::testing
