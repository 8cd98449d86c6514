#include "display_timer.h"
#include "position_bar.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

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
                            {2147483647, 100000}, {-1, 0}, {-2147483647 - 1, 0}}) {
        bar.setPosition(c.position);
        EXPECT_EQ(bar.Position(), c.expected) << c.position;
    }
    bar.setPosition(250000);
    EXPECT_EQ(bar.value(), bar.maximum()) << "a position past the end shows a full bar";
}

TEST(PositionBar, AnnouncesOnlyVisibleSteps)
{
    // QProgressBar tells assistive technology of a change exactly where it
    // emits valueChanged, so counting that signal counts the announcements.
    PositionBar bar;
    bar.setRange(0, 100000);
    QSignalSpy announced(&bar, &QProgressBar::valueChanged);
    // A 100-second track ticked every 10 ms.
    for (int ms = 0; ms <= 100000; ms += 10)
        bar.setPosition(ms);
    EXPECT_EQ(bar.Position(), 100000);
    EXPECT_EQ(bar.value(), 100000);
    EXPECT_LE(announced.count(), PositionBar::kShownSteps + 1);
    EXPECT_GE(announced.count(), PositionBar::kShownSteps / 2) << "the bar must still move";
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

} // namespace
