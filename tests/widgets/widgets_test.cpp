#include "position_bar.h"

#include <QAccessible>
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
