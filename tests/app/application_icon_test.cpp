// The application icon reaches the windows after the main window's first
// paint, or at once for a dialog that is shown before it.
#include "application_icon.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace sollumo::app {
namespace {

QList<int> iconWidths(const QIcon& icon)
{
    QList<int> widths;
    for (const QSize& size : icon.availableSizes())
        widths << size.width();
    return widths;
}

const QList<int> kSixSizes{256, 128, 48, 32, 24, 16};

// Notes whether the application icon was already set when the window was
// first painted.
class PaintSpy : public QObject {
public:
    bool painted = false;
    bool iconAtFirstPaint = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            iconAtFirstPaint = !QApplication::windowIcon().isNull();
        }
        return false;
    }
};

TEST(ApplicationIcon, ComesRightAfterTheFirstPaintOfTheWindow)
{
    setApplicationIconAfterFirstPaint();
    QWidget window;
    window.resize(270, 385);
    PaintSpy spy;
    window.installEventFilter(&spy);
    window.show();
    EXPECT_TRUE(QApplication::windowIcon().isNull());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::windowIcon().isNull(); }, 5000));
    EXPECT_TRUE(spy.painted);
    EXPECT_FALSE(spy.iconAtFirstPaint);
    EXPECT_EQ(iconWidths(QApplication::windowIcon()), kSixSizes);
    EXPECT_EQ(iconWidths(window.windowIcon()), kSixSizes);
}

TEST(ApplicationIcon, ADialogShownFirstHasItAtOnce)
{
    setApplicationIconAfterFirstPaint();
    QDialog dialog;
    dialog.show(); // no event loop has run: no paint yet
    EXPECT_EQ(iconWidths(QApplication::windowIcon()), kSixSizes);
    EXPECT_EQ(iconWidths(dialog.windowIcon()), kSixSizes);
}

} // namespace
} // namespace sollumo::app
