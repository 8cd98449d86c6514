// A track whose length the device learns only while it plays (a FLAC file
// written without its total and cut off in its last frame): the window
// shows nothing to count down until then, and from the moment the length is
// known the bar and the countdown follow the track as for any other.

#include "audio_fixtures.h"
#include "remaining_time.h"
#include "window_harness.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace sollumo;
using namespace sollumo::test;

namespace {

constexpr std::chrono::milliseconds kWait{16000};
// The display takes a new length with the next event-loop turn; the rest is
// room for a loaded machine.
constexpr int kLateMs = 150;

class LateLengthWindow : public ::testing::Test {
protected:
    AudioFixtures audio;
    WorkDir work;
    FailureLog log;
};

TEST_F(LateLengthWindow, TheBarAndTheCountdownMoveFromTheMomentTheLengthIsKnown)
{
    const std::string track = audio.make(AudioKind::FlacNoTotalCut, 12000);
    work.prepareResource(QByteArray::fromStdString(track) + '\n');
    ShownWindow w;
    auto& player = *w.form->MediaPlayer1;
    // Watched every millisecond, as a user's eye would see it, without
    // asking the device: the first moment the labels count something.
    QElapsedTimer playing;
    QString firstShown;
    int barWhenShown = -1;
    qint64 shownAfterMs = -1;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (shownAfterMs < 0 && w.form->Label4->text() != "00") {
            shownAfterMs = playing.elapsed();
            firstShown = w.form->Label1->text() + ":" + w.form->Label4->text();
            barWhenShown = w.form->ProgressBar1->Position();
        }
    });
    qint64 learnedAfterMs = -1;
    QObject::connect(&player, &media::MediaPlayer::lengthChanged, &watch, [&] {
        if (learnedAfterMs < 0)
            learnedAfterMs = playing.elapsed();
    });

    w.click(w.node(0));
    playing.start();
    watch.start(1);
    ASSERT_TRUE(w.playing());
    EXPECT_EQ(player.Length(), 0) << "the fixture must not say its length at the open";

    // Pause and Play again before the length is known: the track goes on
    // where it was, it does not start again.
    QTest::qWait(800);
    ASSERT_LT(learnedAfterMs, 0) << "the fixture's length came too soon to show anything";
    w.press(w.form->SpeedButton2);
    w.press(w.form->SpeedButton1);
    ASSERT_TRUE(w.playing());

    ASSERT_TRUE(waitFor([&] { return shownAfterMs >= 0; }, kWait)) << "the countdown never started";
    const int32_t length = player.Length();
    const int32_t position = player.Position();
    EXPECT_NEAR(length, 12000, 200);
    EXPECT_GT(position, learnedAfterMs - 400) << "the track started again";
    EXPECT_LE(shownAfterMs - learnedAfterMs, kLateMs);
    // What the labels first showed is the remaining time at about that moment.
    const auto text = [&](int32_t at) {
        const auto t = playback::remainingTimeText(length, at);
        return t.minutes + ":" + t.seconds;
    };
    EXPECT_TRUE(firstShown == text(position) || firstShown == text(position - kLateMs))
        << firstShown.toStdString() << " at " << position << " of " << length;
    // The bar, held at 0 while the length was 0, moved with the same tick.
    EXPECT_GT(barWhenShown, learnedAfterMs - 400);
    EXPECT_LE(barWhenShown, position);

    // Counting down from there, a second at a time, to the end.
    const QString before = w.form->Label4->text();
    EXPECT_TRUE(waitFor([&] { return w.form->Label4->text() != before; }, std::chrono::milliseconds(1000 + kLateMs)));
    ASSERT_TRUE(waitFor([&] { return player.Mode() == media::Mode::Stopped; }, kWait));
    ASSERT_TRUE(waitFor([&] { return w.form->ProgressBar1->Position() == player.Length(); }, kWait));
    EXPECT_NEAR(player.Length(), 12000, 200);
    EXPECT_EQ(w.form->Label1->text(), "0");
    EXPECT_EQ(w.form->Label4->text(), "00");
    EXPECT_TRUE(log.failures.empty());
}

} // namespace
