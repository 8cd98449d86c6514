// The display tick's schedule by table, and the tick itself with a real bar
// and a real (unopened) device whose mode changes the test announces.

#include "display_tick.h"
#include "exceptions.h"
#include "media_player.h"
#include "position_bar.h"
#include "remaining_time.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

namespace sollumo::playback {
namespace {

// After msUntilRemainingSecondsChange(L, P) ms of play the seconds label must
// show another text, and one millisecond sooner the same text: checked
// against the display's own arithmetic, so the two cannot drift apart.
TEST(DisplaySchedule, LabelsChangeExactlyWhenPlanned)
{
    const std::int32_t lengths[] = {2300, 3000, 240000, 7265000};
    for (const std::int32_t length : lengths) {
        // The start, and the end with a device's overshoot past it.
        std::vector<std::int32_t> positions;
        for (std::int32_t p = -50; p <= 5000; p += 37)
            positions.push_back(p);
        for (std::int32_t p = length - 2600; p <= length + 2600; p += 37)
            positions.push_back(p);
        for (const std::int32_t position : positions) {
            SCOPED_TRACE(testing::Message() << "L=" << length << " P=" << position);
            const int wait = msUntilRemainingSecondsChange(length, position);
            ASSERT_GE(wait, 1);
            ASSERT_LE(wait, 1999);
            const RemainingTimeText now = remainingTimeText(length, position);
            const RemainingTimeText justBefore = remainingTimeText(length, position + wait - 1);
            const RemainingTimeText after = remainingTimeText(length, position + wait);
            EXPECT_EQ(justBefore.seconds, now.seconds);
            EXPECT_EQ(justBefore.minutes, now.minutes);
            EXPECT_TRUE(after.seconds != now.seconds || after.minutes != now.minutes);
        }
    }
}

struct Row {
    std::int32_t length;
    std::int32_t position;
    std::optional<std::int32_t> nextPixel;
    int delay;
};

TEST(DisplaySchedule, TheNextTickIsTheSoonerChangeButNotTooSoon)
{
    const Row rows[] = {
        {2300, 0, 2, 2},            // the next pixel 2 ms away: still no more than 25 ticks a second
        {2300, 0, 800, 301},        // the label first: 2 s -> 1 s at 301
        {2300, 301, 800, 499},      // then the bar's pixel
        {2300, 800, 1600, 501},     // the label, at 1301
        {2300, 2300, std::nullopt, 1000}, // at the end: only the overshoot could change it
        {3000, 0, 1, kShortestTickDelayMs}, // a whole-second length: 1 ms off
        {240000, 120000, std::nullopt, 1}, // a full bar: the labels alone
        {INT32_MAX, INT32_MIN, std::nullopt, 296}, // no overflow in L - P
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "L=" << r.length << " P=" << r.position);
        EXPECT_EQ(nextTickDelayMs(r.length, r.position, r.nextPixel, 0), std::max(r.delay, kShortestTickDelayMs));
    }
}

struct BackOffRow {
    std::int32_t length;
    std::int32_t position;
    std::optional<std::int32_t> nextPixel;
    int msStoodStill;
    int delay;
};

// Where the plan cannot hold, the tick backs off instead of spinning.
TEST(DisplaySchedule, WithNoLengthOrAPositionStandingStillTheTickBacksOff)
{
    const BackOffRow rows[] = {
        {0, 0, 1, 0, kRestingTickDelayMs},        // length not known yet: the position is held at 0
        {0, 0, std::nullopt, 700, kRestingTickDelayMs},
        {-5, 0, 1, 0, kRestingTickDelayMs},
        {12000, 0, 1, 1, kShortestTickDelayMs},  // stood still since the last tick: wait as long again
        {12000, 0, 1, 40, 40},
        {12000, 0, 1, 80, 80},
        {12000, 5000, 5001, 640, 640},
        {12000, 5000, 5001, 5000, kRestingTickDelayMs}, // but never more than a second
        {12000, 12000, std::nullopt, 300, 300},  // at the end, waiting for the device to say so
    };
    for (const BackOffRow& r : rows) {
        SCOPED_TRACE(testing::Message() << "L=" << r.length << " P=" << r.position << " still=" << r.msStoodStill);
        EXPECT_EQ(nextTickDelayMs(r.length, r.position, r.nextPixel, r.msStoodStill), r.delay);
    }
}

// A tick with a bar of the window's range and a device that is never opened:
// the test plays the device's part by announcing its mode changes.
struct TickRig {
    PositionBar bar;
    media::MediaPlayer device;
    DisplayTick tick{&bar, &device};
    std::vector<qint64> at; // when each tick came, on `clock`
    QElapsedTimer clock;

    TickRig()
    {
        bar.setRange(0, 100000);
        bar.resize(20, 16); // a pixel is more than 5 s of a track
        QObject::connect(&tick, &DisplayTick::OnTimer, [this] { at.push_back(clock.elapsed()); });
        clock.start();
    }
    // Ticks between from and to, by the clock.
    int ticksBetween(qint64 from, qint64 to) const
    {
        return int(std::count_if(at.begin(), at.end(), [&](qint64 t) { return t >= from && t < to; }));
    }
};

TEST(DisplayTick, SwitchingOnWhileOnDoesNotRestartTheFirstTick)
{
    TickRig rig;
    rig.tick.setInterval(300);
    rig.tick.setEnabled(true);
    // Keep switching it on more often than its interval: the tick must still come.
    while (rig.at.empty() && rig.clock.elapsed() < 5000) {
        QTest::qWait(50);
        rig.tick.setEnabled(true);
    }
    EXPECT_EQ(rig.at.size(), 1u);
    EXPECT_GE(rig.at[0], 300);
    rig.tick.setEnabled(false);
    const std::size_t seen = rig.at.size();
    QTest::qWait(1200);
    EXPECT_EQ(rig.at.size(), seen) << "no tick after switching off";
}

TEST(DisplayTick, TheDesignedIntervalOfOneMillisecondTicksAtOnce)
{
    TickRig rig;
    rig.tick.setInterval(1);
    EXPECT_EQ(rig.tick.Interval(), 1);
    QSignalSpy ticks(&rig.tick, &DisplayTick::OnTimer);
    rig.tick.setEnabled(true);
    EXPECT_TRUE(ticks.wait(1000));
}

// Playing, the next tick is the planned one; in any other mode none comes
// until the device's mode changes, which gives one at once, but only while
// the tick is on.
TEST(DisplayTick, TheTickPlansTheNextOrWaitsForTheModeToChange)
{
    TickRig rig;
    rig.tick.setInterval(1);
    int plans = 0;
    QObject::connect(&rig.tick, &DisplayTick::OnTimer, [&] {
        // A 2.3 s track at 1 s: its labels change 301 ms later, its next
        // pixel far later.
        if (++plans == 1)
            rig.tick.plan(2300, 1000, media::Mode::Playing);
        else
            rig.tick.plan(2300, 1300, media::Mode::Paused);
    });
    rig.tick.setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.at.size() == 2; }, 3000));
    EXPECT_GE(rig.at[1] - rig.at[0], 300);
    EXPECT_LT(rig.at[1] - rig.at[0], 300 + 150);
    QTest::qWait(1200);
    EXPECT_EQ(rig.at.size(), 2u) << "paused, it does not tick by itself";
    rig.tick.setEnabled(true);
    QTest::qWait(50);
    EXPECT_EQ(rig.at.size(), 2u) << "switching on while on wakes nothing";

    Q_EMIT rig.device.modeChanged(media::Mode::Playing);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.at.size() == 3; }, 1000));
    rig.tick.setEnabled(false);
    Q_EMIT rig.device.modeChanged(media::Mode::Stopped);
    QTest::qWait(100);
    EXPECT_EQ(rig.at.size(), 3u) << "a tick that is off is not woken";
}

// The faults the back-off prevents: a length of 0 (a stream whose length the
// decoder learns late) or a position that does not move made the old tick
// ask again every few milliseconds, as long as the track played.
TEST(DisplayTick, NeverSpins)
{
    struct Case {
        const char* what;
        std::int32_t length;
        bool moves;      // the position advances with the clock
        int maxPerSecond; // ticks in the second second
    };
    for (const Case c : {Case{"length 0", 0, false, 1}, {"standing still", 12000, false, 2},
                         // A bar of 100000 px: its next pixel is always 1 ms away.
                         {"a pixel every millisecond", 100000, true, kFastestTicksPerSecond + 1}}) {
        SCOPED_TRACE(c.what);
        TickRig rig;
        rig.bar.resize(100000, 16);
        rig.tick.setInterval(1);
        QObject::connect(&rig.tick, &DisplayTick::OnTimer, [&] {
            const auto position = c.moves ? std::int32_t(rig.clock.elapsed()) : 0;
            rig.tick.plan(c.length, position, media::Mode::Playing);
        });
        rig.tick.setEnabled(true);
        QTest::qWait(2000);
        EXPECT_LE(rig.ticksBetween(1000, 2000), c.maxPerSecond);
        EXPECT_GE(rig.ticksBetween(0, 2000), 2) << "it still ticks";
    }
}

// A stream whose length the decoder learns only while it plays: the tick
// rests while the length is 0 and plans exactly again once it is known.
TEST(DisplayTick, ALengthLearnedWhilePlayingIsShownWithinASecond)
{
    TickRig rig;
    rig.tick.setInterval(1);
    constexpr qint64 kLearnedAt = 1500;
    qint64 firstWithLength = -1;
    QObject::connect(&rig.tick, &DisplayTick::OnTimer, [&] {
        const qint64 now = rig.clock.elapsed();
        const bool known = now >= kLearnedAt;
        if (known && firstWithLength < 0)
            firstWithLength = now;
        // 12.3 s long; the position held at 0 until the length is known.
        rig.tick.plan(known ? 12300 : 0, known ? std::int32_t(now) : 0, media::Mode::Playing);
    });
    rig.tick.setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstWithLength >= 0; }, 5000));
    EXPECT_LE(firstWithLength, kLearnedAt + kRestingTickDelayMs + 100);
    EXPECT_LE(rig.ticksBetween(0, kLearnedAt), 3) << "resting while the length is 0";
    // From then on the labels' whole seconds change at x.301 s of the clock.
    QTest::qWait(2100);
    const bool onTheSecond = std::any_of(rig.at.begin(), rig.at.end(), [&](qint64 t) {
        return t > firstWithLength && t % 1000 >= 301 && t % 1000 <= 301 + 150;
    });
    EXPECT_TRUE(onTheSecond) << "planned on the labels' next change again";
}

// Screen readers hear of the bar's position at once when the device's mode
// changes, whether the tick is on (paused, at the end, a new track) or off
// (stopped), not only once the bar's own limit lets them.
TEST(DisplayTick, AModeChangeAnnouncesTheBarsPositionAtOnce)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "tick on" : "tick off");
        TickRig rig;
        rig.bar.setPosition(1601);
        rig.bar.announcePosition();
        rig.bar.setPosition(1842); // too soon after 1601 to be announced
        ASSERT_EQ(rig.bar.value(), 1601);
        rig.tick.setInterval(1);
        rig.tick.setEnabled(on);
        QObject::connect(&rig.tick, &DisplayTick::OnTimer, [&] { rig.tick.plan(3000, 1842, media::Mode::Paused); });
        QTest::qWait(20); // the first tick, if on
        rig.bar.setPosition(1843);
        Q_EMIT rig.device.modeChanged(media::Mode::Paused);
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.bar.value() == 1843; }, 100));
    }
}

TEST(DisplayTick, SwitchingOnWithoutASystemTimerFailsAndLeavesItOff)
{
    PositionBar bar;
    media::MediaPlayer device;
    // A thread with no event loop has no timers to give.
    bool threw = false;
    bool enabledAfter = true;
    QString message;
    std::thread worker([&] {
        DisplayTick tick(&bar, &device);
        tick.setInterval(1);
        try {
            tick.setEnabled(true);
        } catch (const EOutOfResources& e) {
            threw = true;
            message = e.message();
        }
        enabledAfter = tick.Enabled();
    });
    worker.join();
    EXPECT_TRUE(threw);
    EXPECT_EQ(message, "Not enough timers available");
    EXPECT_FALSE(enabledAfter);
}

} // namespace
} // namespace sollumo::playback
