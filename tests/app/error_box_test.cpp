/*
 * Drives HandleException(), the exception sink and showMessage() through real dialogs. A test that
 * expects a dialog creates a ModalWatcher, triggers the failure or message, then waits for the
 * watcher before reading what it recorded. The watcher has to come first, because its timer must
 * already be running when a dialog blocks in its own event loop. Tests that install the sink keep
 * the previous one and put it back at the end.
 */
#include "application.h"
#include "exceptions.h"
#include "guard.h"
#include "message_dialog.h"
#include "modal_watcher.h"
#include "program_title.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <stdexcept>

namespace sollumo::app {
namespace {

using sollumo::testing::ModalWatcher;

TEST(ErrorBox, AbortIsDroppedAndOtherFailuresAreShown)
{
    {
        ModalWatcher watcher(Qt::Key_Return, std::chrono::milliseconds(300));
        // A box blocking in exec() would run the event loop here, and the watcher's 10 ms poll
        // would record it before this call returned.
        HandleException(std::make_exception_ptr(EAbort(QStringLiteral("Operation aborted"))));
        EXPECT_FALSE(watcher.seen().seen);
    }

    const struct {
        std::exception_ptr failure;
        QString text;
    } rows[] = {
        {std::make_exception_ptr(EFOpenError(QStringLiteral("Cannot open file \"/x/play.bmp\". "
                                                             "No such file or directory"))),
         QStringLiteral("Cannot open file \"/x/play.bmp\". No such file or directory.")},
        // The innermost non-empty message is shown; a full stop is kept single.
        {std::make_exception_ptr(Exception(QStringLiteral("outer"),
                                           std::make_shared<EReadError>(QStringLiteral("Stream read error.")))),
         QStringLiteral("Stream read error.")},
        // A standard failure that is not ours shows its what().
        {std::make_exception_ptr(std::runtime_error("disk full")), QStringLiteral("disk full.")},
    };
    for (const auto& row : rows) {
        // A watcher stops polling at its first dialog, so each row needs a new one.
        ModalWatcher watcher;
        HandleException(row.failure);
        // The box can close before closedByKey is known: when the key takes effect late, the
        // watcher decides only 500 ms afterwards.
        ASSERT_TRUE(watcher.waitFinished()) << row.text.toStdString();
        const auto& seen = watcher.seen();
        EXPECT_EQ(seen.text, row.text);
        EXPECT_EQ(seen.caption, Title());
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_TRUE(seen.closedByKey);
    }
}

TEST(ErrorBox, GuardedFailuresReachTheBoxOnceTheSinkIsInstalled)
{
    // Empties the sink first, so a box can come only from what installExceptionSink() sets.
    const ExceptionSink previous = setExceptionSink({});
    installExceptionSink();
    QWidget owner;
    owner.show();
    owner.activateWindow();
    // The box takes its parent from the active window, so activation must be complete before the
    // failure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));

    ModalWatcher watcher;
    runGuarded([] { throw EInvalidGraphic(QStringLiteral("Bitmap image is not valid")); });
    ASSERT_TRUE(watcher.waitFinished());
    EXPECT_EQ(watcher.seen().text, QStringLiteral("Bitmap image is not valid."));
    EXPECT_TRUE(watcher.seen().hasParent); // owned by the active window
    setExceptionSink(previous);
}

// A widget whose key handler fails, as a handler without its own guard would.
class FailingWidget : public QWidget {
protected:
    void keyPressEvent(QKeyEvent*) override { throw EWriteError(QStringLiteral("Stream write error")); }
};

TEST(ErrorBox, FailureEscapingAnEventHandlerIsShownAndTheLoopGoesOn)
{
    const ExceptionSink previous = setExceptionSink({});
    installExceptionSink();
    FailingWidget widget;
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));

    ModalWatcher watcher;
    // keyClick() delivers the key synchronously, so the exception is thrown during this call.
    QTest::keyClick(&widget, Qt::Key_A);
    ASSERT_TRUE(watcher.waitFinished());
    EXPECT_EQ(watcher.seen().text, QStringLiteral("Stream write error."));
    // The event loop still runs.
    bool ticked = false;
    // A zero timer fires only when events are processed, so the tick shows that the loop survived
    // the exception.
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 2000));
    setExceptionSink(previous);
}

TEST(InformationDialog, TitledWrappedCentredAndClosedByEnterOrEscape)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // 42 characters repeated 12 times give 504 without a line break, so any wrapping is the
    // dialog's own.
    const QString longText = QStringLiteral("This file cannot be added to the playlist ").repeated(12);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        ModalWatcher watcher(key);
        showMessage(longText);
        ASSERT_TRUE(watcher.waitFinished());
        const auto& seen = watcher.seen();
        EXPECT_EQ(seen.caption, Title());
        // The text must come back unchanged, trailing blank included, with no full stop added as
        // in the error box.
        EXPECT_EQ(seen.text, longText);
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_TRUE(seen.closedByKey) << key;
        // Wrapped to at most half the screen (plus the dialog's margins),
        // and centred on the screen.
        EXPECT_LE(seen.geometry.width(), screen.width() / 2 + 64);
        EXPECT_GT(seen.geometry.height(), 3 * QFontMetrics(QApplication::font()).height());
        // Two pixels of tolerance absorb the rounding of integer centres.
        EXPECT_LE(std::abs(seen.geometry.center().x() - screen.center().x()), 2);
        EXPECT_LE(std::abs(seen.geometry.center().y() - screen.center().y()), 2);
    }
}

} // namespace
} // namespace sollumo::app
