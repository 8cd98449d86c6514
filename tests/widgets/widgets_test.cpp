#include "position_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using sollumo::PositionBar;

namespace {

struct BarCase { int position; int expected; };

TEST(PositionBar, HoldsThePositionWithinItsRange)
{
    PositionBar bar;
    bar.setRange(0, 100000);
    for (const BarCase c : {BarCase{0, 0}, {30000, 30000}, {100000, 100000}, {100001, 100000},
                            {2147483647, 100000}, {-1, 0}, {-2147483647 - 1, 0}, {2301, 2301}}) {
        bar.setPosition(c.position);
        EXPECT_EQ(bar.Position(), c.expected) << c.position;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.value() == 2301; }, 2000))
        << "the value is the position as set, unscaled";
}

// QProgressBar tells assistive technology of a change exactly where it emits
// valueChanged, so counting that signal counts the announcements.
TEST(PositionBar, AnnouncesTheExactPositionAtMostTwiceASecond)
{
    PositionBar bar;
    bar.setRange(0, 100000);
    QSignalSpy announced(&bar, &QProgressBar::valueChanged);
    QElapsedTimer clock;
    clock.start();
    int position = 0;
    // Positions that no step of the range would hit, set every 10 ms.
    while (clock.elapsed() < 2000) {
        position += 7;
        bar.setPosition(position);
        QTest::qWait(10);
    }
    const qint64 elapsed = clock.elapsed();
    EXPECT_LE(announced.count(), elapsed / PositionBar::kAnnouncePeriodMs + 2);
    EXPECT_GE(announced.count(), 3) << "the value must still follow";
    for (const QList<QVariant>& notice : announced)
        EXPECT_EQ(notice.at(0).toInt() % 7, 0) << "announced values are positions as set";
    // The last position, once the bar stands still, a little later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.value() == position; }, PositionBar::kSettleMs + 300));
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// nextPixelAt must agree with what the style really draws, with and without
// a style sheet (the theme's bar has a border, which narrows the track).
TEST(PositionBar, RepaintsExactlyWhenTheDrawnLengthReachesTheNextPixel)
{
    for (const char* sheet : {"", "QProgressBar { border: 1px solid gray; } QProgressBar::chunk { background: purple; }"}) {
        SCOPED_TRACE(sheet);
        PositionBar bar;
        bar.setStyleSheet(QString::fromLatin1(sheet));
        bar.setRange(0, 100000);
        bar.resize(127, 17);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        PaintCounter counter;
        bar.installEventFilter(&counter);
        for (const int from : {1, 2300, 51234, 99000}) {
            bar.setPosition(from);
            const QImage before = bar.grab().toImage();
            const std::optional<int> next = bar.nextPixelAt(from);
            ASSERT_TRUE(next.has_value());
            ASSERT_GT(*next, from);
            // Once `from` is announced and painted, no repaint is due.
            ASSERT_TRUE(QTest::qWaitFor([&] { return bar.value() == from; }, PositionBar::kSettleMs + 2000));
            QTest::qWait(30);
            counter.paints = 0;
            bar.setPosition(*next - 1);
            QCoreApplication::processEvents();
            EXPECT_EQ(counter.paints, 0) << "no repaint short of a pixel, at " << *next - 1;
            EXPECT_EQ(bar.grab().toImage(), before) << *next - 1;
            counter.paints = 0;
            bar.setPosition(*next);
            QCoreApplication::processEvents();
            EXPECT_GE(counter.paints, 1) << "a repaint at the next pixel, " << *next;
            EXPECT_NE(bar.grab().toImage(), before) << *next;
        }
        // Some styles draw a sliver as soon as the bar is not empty.
        EXPECT_EQ(bar.nextPixelAt(0), 1);
        EXPECT_FALSE(bar.nextPixelAt(100000).has_value()) << "a full bar never moves again";
    }
}

// What a screen reader reads is the position as set, at every moment; only
// the notices are limited (above).
TEST(PositionBar, AssistiveTechnologyReadsThePositionAtEveryMoment)
{
    PositionBar bar;
    bar.setRange(0, 100000);
    bar.show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->valueInterface(), nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    EXPECT_EQ(accessible->valueInterface()->maximumValue().toInt(), 100000);
    EXPECT_EQ(accessible->valueInterface()->minimumValue().toInt(), 0);
    QSignalSpy announced(&bar, &QProgressBar::valueChanged);
    // Faster than the notices may follow, and beyond the range.
    for (const BarCase c : {BarCase{1601, 1601}, {1842, 1842}, {3002, 3002}, {57251, 57251}, {100001, 100000}, {-1, 0}}) {
        bar.setPosition(c.position);
        EXPECT_EQ(accessible->valueInterface()->currentValue().toInt(), c.expected) << c.position;
        EXPECT_EQ(accessible->text(QAccessible::Value), QString::number(c.expected / 1000) + '%') << c.position;
    }
    EXPECT_EQ(announced.count(), 1) << "only the first change is announced at once";
    bar.announcePosition();
    EXPECT_EQ(announced.count(), 2) << "told at once when asked";
    EXPECT_EQ(bar.value(), 0);
    bar.announcePosition();
    EXPECT_EQ(announced.count(), 2) << "nothing new to tell";
}

} // namespace

namespace {

// A bar of the window's size and range; seeks asked for are recorded.
struct SeekableBar {
    PositionBar bar;
    QSignalSpy seeks{&bar, &PositionBar::seekRequested};
    QSignalSpy steps{&bar, &PositionBar::stepRequested};
    QSignalSpy drags{&bar, &PositionBar::dragMoved};

    explicit SeekableBar(int lengthMs)
    {
        bar.setRange(0, 100000);
        bar.resize(127, 17);
        bar.setTrackLength(lengthMs);
        bar.show();
    }
    // Where the style draws the bar's groove, and the milliseconds one of
    // its pixels stands for.
    QRect groove() const
    {
        QStyleOptionProgressBar option;
        option.initFrom(&bar);
        option.minimum = 0;
        option.maximum = 100000;
        return bar.style()->subElementRect(QStyle::SE_ProgressBarContents, &option, &bar);
    }
    double msPerPixel() const { return 100000.0 / groove().width(); }
    int lastSeek() const { return seeks.isEmpty() ? -1 : seeks.last().at(0).toInt(); }
};

} // namespace

// A click asks for the place under the pointer in the bar's own scale: on a
// 4-minute track within the first 100 s; on a 20 s track no further than
// its end.
TEST(PositionBar, ClickAsksForThePlaceUnderThePointer)
{
    SeekableBar four(240000);
    const QRect groove = four.groove();
    ASSERT_GT(groove.width(), 100);
    for (const double share : {0.0, 0.1, 0.37, 0.5, 0.99, 1.0}) {
        const int x = groove.left() + int(share * groove.width());
        QTest::mouseClick(&four.bar, Qt::LeftButton, {}, QPoint(x, 8));
        ASSERT_FALSE(four.seeks.isEmpty());
        EXPECT_NEAR(four.lastSeek(), share * 100000, four.msPerPixel()) << share;
    }
    EXPECT_EQ(four.seeks.size(), 6);

    SeekableBar twenty(20000);
    QTest::mouseClick(&twenty.bar, Qt::LeftButton, {}, QPoint(twenty.bar.width() - 3, 8));
    EXPECT_EQ(twenty.lastSeek(), 20000) << "past the end of a 20 s track: its end";

    // No track, or its length not known: a click does nothing.
    SeekableBar none(0);
    QTest::mouseClick(&none.bar, Qt::LeftButton, {}, QPoint(60, 8));
    QTest::mouseClick(&none.bar, Qt::RightButton, {}, QPoint(60, 8));
    EXPECT_TRUE(none.seeks.isEmpty());
    EXPECT_TRUE(none.drags.isEmpty());
    EXPECT_EQ(none.bar.Position(), 0);
}

// A drag shows the pointer's place (drawn and read) and tells it as it
// moves; positions set meanwhile wait; the seek comes where it is let go.
TEST(PositionBar, DragFollowsThePointerAndSeeksWhereItIsLetGo)
{
    SeekableBar s(240000);
    s.bar.setPosition(2301);
    QTest::mousePress(&s.bar, Qt::LeftButton, {}, QPoint(30, 8));
    EXPECT_TRUE(s.bar.isDragging());
    const int pressed = s.bar.positionAt(30);
    EXPECT_EQ(s.bar.Position(), pressed);
    s.bar.setPosition(2400); // the display tick while dragging
    EXPECT_EQ(s.bar.Position(), pressed);

    QMouseEvent move(QEvent::MouseMove, QPointF(90, 8), s.bar.mapToGlobal(QPointF(90, 8)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&s.bar, &move);
    const int moved = s.bar.positionAt(90);
    EXPECT_EQ(s.bar.Position(), moved);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&s.bar);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->valueInterface()->currentValue().toInt(), moved) << "read as drawn";
    ASSERT_EQ(s.drags.size(), 2);
    EXPECT_EQ(s.drags.last().at(0).toInt(), moved);
    EXPECT_TRUE(s.seeks.isEmpty()) << "no seek before the release";

    QTest::mouseRelease(&s.bar, Qt::LeftButton, {}, QPoint(90, 8));
    EXPECT_FALSE(s.bar.isDragging());
    EXPECT_EQ(s.seeks.size(), 1);
    EXPECT_EQ(s.lastSeek(), moved);
    EXPECT_EQ(s.bar.Position(), 2400) << "what was set meanwhile, until the seek's handler shows more";

    // The track closing during a drag ends it without a seek.
    QTest::mousePress(&s.bar, Qt::LeftButton, {}, QPoint(60, 8));
    s.bar.setTrackLength(0);
    QTest::mouseRelease(&s.bar, Qt::LeftButton, {}, QPoint(60, 8));
    EXPECT_EQ(s.seeks.size(), 1);
    EXPECT_EQ(s.bar.Position(), 2400);
}

TEST(PositionBar, KeysMoveThePositionAsASliderDoes)
{
    struct KeyCase {
        Qt::Key key;
        int step;  // asked to move by, or 0
        int seek;  // asked to move to, or -1
    };
    const KeyCase cases[] = {
        {Qt::Key_Left, -5000, -1},     {Qt::Key_Right, 5000, -1},     {Qt::Key_Down, -5000, -1},
        {Qt::Key_Up, 5000, -1},        {Qt::Key_PageDown, -30000, -1}, {Qt::Key_PageUp, 30000, -1},
        {Qt::Key_Home, 0, 0},          {Qt::Key_End, 0, 240000},
    };
    SeekableBar s(240000);
    EXPECT_EQ(s.bar.focusPolicy() & Qt::TabFocus, Qt::TabFocus) << "a tab stop";
    for (const KeyCase& c : cases) {
        s.seeks.clear();
        s.steps.clear();
        QTest::keyClick(&s.bar, c.key);
        if (c.step != 0) {
            ASSERT_EQ(s.steps.size(), 1) << c.key;
            EXPECT_EQ(s.steps.last().at(0).toInt(), c.step) << c.key;
        } else {
            EXPECT_EQ(s.lastSeek(), c.seek) << c.key;
        }
    }
    SeekableBar none(0);
    for (const KeyCase& c : cases)
        QTest::keyClick(&none.bar, c.key);
    EXPECT_TRUE(none.seeks.isEmpty());
    EXPECT_TRUE(none.steps.isEmpty());
}

// Setting the accessible value seeks there (no further than the length);
// the value read stays the position until the device has moved.
TEST(PositionBar, AssistiveTechnologySetsTheValueToSeek)
{
    SeekableBar s(20000);
    s.bar.setPosition(2301);
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(&s.bar)->valueInterface();
    ASSERT_NE(value, nullptr);
    value->setCurrentValue(12345);
    value->setCurrentValue(90000);
    ASSERT_EQ(s.seeks.size(), 2);
    EXPECT_EQ(s.seeks[0].at(0).toInt(), 12345);
    EXPECT_EQ(s.seeks[1].at(0).toInt(), 20000);
    EXPECT_EQ(value->currentValue().toInt(), 2301);

    SeekableBar none(0);
    QAccessible::queryAccessibleInterface(&none.bar)->valueInterface()->setCurrentValue(5000);
    EXPECT_TRUE(none.seeks.isEmpty());
}
