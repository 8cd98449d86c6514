#include "display_timer.h"
#include "exceptions.h"
#include "position_bar.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <thread>

#include <gtest/gtest.h>

using sollumo::DisplayTimer;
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

TEST(DisplayTimer, SwitchingOnWhileOnDoesNotRestartThePeriod)
{
    DisplayTimer timer;
    timer.setInterval(300);
    QSignalSpy ticks(&timer, &DisplayTimer::OnTimer);
    QElapsedTimer clock;
    clock.start();
    timer.setEnabled(true);
    // Keep switching it on more often than its period: ticks must still come.
    while (ticks.count() == 0 && clock.elapsed() < 5000) {
        QTest::qWait(50);
        timer.setEnabled(true);
    }
    EXPECT_EQ(ticks.count(), 1);
    timer.setEnabled(false);
    const int seen = ticks.count();
    QTest::qWait(400);
    EXPECT_EQ(ticks.count(), seen) << "no tick after switching off";
}

TEST(DisplayTimer, DesignedIntervalOfOneMillisecondTicksAtTheFloor)
{
    DisplayTimer timer;
    timer.setInterval(1);
    EXPECT_EQ(timer.Interval(), 1);
    EXPECT_EQ(timer.effectivePeriod(), DisplayTimer::kMinimumPeriodMs);
    QSignalSpy ticks(&timer, &DisplayTimer::OnTimer);
    timer.setEnabled(true);
    EXPECT_TRUE(ticks.wait(1000));
}

TEST(DisplayTimer, TheTickPlansTheNextOrWaitsToBeWoken)
{
    DisplayTimer timer;
    timer.setInterval(1);
    std::vector<qint64> at;
    QElapsedTimer clock;
    // The handler plans 300 ms after the first tick, then waits.
    QObject::connect(&timer, &DisplayTimer::OnTimer, [&] {
        at.push_back(clock.elapsed());
        if (at.size() == 1)
            timer.setNextTickIn(300);
        else
            timer.waitForWake();
    });
    clock.start();
    timer.setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return at.size() == 2; }, 3000));
    EXPECT_GE(at[1] - at[0], 300);
    QTest::qWait(400);
    EXPECT_EQ(at.size(), 2u) << "waiting, it does not tick by itself";
    timer.setEnabled(true);
    QTest::qWait(50);
    EXPECT_EQ(at.size(), 2u) << "switching on while on wakes nothing";

    timer.wake();
    EXPECT_TRUE(QTest::qWaitFor([&] { return at.size() == 3; }, 1000));
    timer.setEnabled(false);
    timer.wake();
    QTest::qWait(100);
    EXPECT_EQ(at.size(), 3u) << "a timer that is off is not woken";
}

TEST(DisplayTimer, SwitchingOnWithoutASystemTimerFailsAndLeavesItOff)
{
    // A thread with no event loop has no timers to give.
    bool threw = false;
    bool enabledAfter = true;
    QString message;
    std::thread worker([&] {
        DisplayTimer timer;
        timer.setInterval(1);
        try {
            timer.setEnabled(true);
        } catch (const sollumo::EOutOfResources& e) {
            threw = true;
            message = e.message();
        }
        enabledAfter = timer.Enabled();
    });
    worker.join();
    EXPECT_TRUE(threw);
    EXPECT_EQ(message, "Not enough timers available");
    EXPECT_FALSE(enabledAfter);
}

} // namespace
