// The position and remaining-time display through the real window, with real
// tracks: the countdown follows each whole second, the bar holds the exact
// position, and the tick sleeps while nothing can change.

#include "audio_fixtures.h"
#include "remaining_time.h"
#include "window_harness.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace sollumo;
using namespace sollumo::test;

namespace {

constexpr std::chrono::milliseconds kWait{8000};
// A label must change within a screen frame of the moment its value does
// (on a quiet machine it is 1-3 ms late); the rest is room for a loaded one.
// Planned a pixel or a second wrong, it would be hundreds of ms late.
constexpr int kLateMs = 20 + 130;

struct SecondsShown {
    QString text;
    int position; // the device's position when the text was first seen
};

class DisplayWindow : public ::testing::Test {
protected:
    AudioFixtures audio;
    WorkDir work;
    FailureLog log;

    // Every text the seconds label takes, with the device's position at the
    // time, watched every millisecond.
    std::vector<SecondsShown> watchSeconds(ShownWindow& w, const std::function<bool()>& until)
    {
        std::vector<SecondsShown> shown;
        QTimer watch;
        watch.setTimerType(Qt::PreciseTimer);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString text = w.form->Label4->text();
            if (shown.empty() || shown.back().text != text)
                shown.push_back({text, w.form->MediaPlayer1->Position()});
        });
        watch.start(1);
        EXPECT_TRUE(waitFor(until, kWait));
        return shown;
    }
};

std::string describe(const std::vector<SecondsShown>& shown)
{
    std::string text;
    for (const SecondsShown& s : shown)
        text += s.text.toStdString() + "@" + std::to_string(s.position) + " ";
    return text;
}

// A 2.3 s track: 2 seconds left from the start, 1 from 301 ms, 0 from 1301 ms.
TEST_F(DisplayWindow, TheCountdownFollowsEachWholeSecondAndTheBarEndsAtTheLength)
{
    const std::string track = audio.make(AudioKind::Wav, 2300);
    work.prepareResource(QByteArray::fromStdString(track) + '\n');
    ShownWindow w;
    auto& player = *w.form->MediaPlayer1;
    w.click(w.node(0));
    const auto shown = watchSeconds(w, [&] { return player.Mode() == media::Mode::Stopped; });

    ASSERT_GE(shown.size(), 3u) << describe(shown);
    const auto tail = std::vector<SecondsShown>(shown.end() - 3, shown.end());
    EXPECT_EQ(tail[0].text, "02") << describe(shown);
    EXPECT_LT(tail[0].position, 301);
    EXPECT_EQ(tail[1].text, "01") << describe(shown);
    EXPECT_GE(tail[1].position, 301);
    EXPECT_LE(tail[1].position, 301 + kLateMs) << describe(shown);
    EXPECT_EQ(tail[2].text, "00") << describe(shown);
    EXPECT_GE(tail[2].position, 1301);
    EXPECT_LE(tail[2].position, 1301 + kLateMs) << describe(shown);

    // The end's own tick shows the final values, with no tick planned.
    ASSERT_TRUE(waitFor([&] { return w.form->ProgressBar1->Position() == player.Length(); }, kWait));
    EXPECT_NEAR(player.Length(), 2300, 30);
    EXPECT_EQ(w.form->Label1->text(), "0");
    EXPECT_EQ(w.form->Label4->text(), "00");
    // What assistive technology reads is the length, not a rounded step.
    EXPECT_TRUE(waitFor([&] { return w.form->ProgressBar1->value() == player.Length(); }, kWait));
    EXPECT_TRUE(w.form->Timer2->Enabled()) << "the end of a track changes nothing";
    EXPECT_TRUE(log.failures.empty());
}

TEST_F(DisplayWindow, PausedAndAtTheEndTheDisplayHoldsItsValuesWithoutTicking)
{
    const std::string track = audio.make(AudioKind::Wav, 2300);
    work.prepareResource(QByteArray::fromStdString(track) + '\n');
    ShownWindow w;
    auto& player = *w.form->MediaPlayer1;
    QSignalSpy ticks(w.form->Timer2, &playback::DisplayTick::OnTimer);
    w.click(w.node(0));
    ASSERT_TRUE(waitFor([&] { return player.Position() >= 450; }, kWait));

    // Paused: the paused position at once, exactly.
    w.press(w.form->SpeedButton2);
    ASSERT_EQ(player.Mode(), media::Mode::Paused);
    const int pausedAt = player.Position();
    const playback::RemainingTimeText expected = playback::remainingTimeText(player.Length(), pausedAt);
    EXPECT_TRUE(waitFor([&] { return w.form->ProgressBar1->Position() == pausedAt; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(w.form->Label4->text(), expected.seconds);
    EXPECT_EQ(w.form->Label1->text(), expected.minutes);
    ticks.clear();
    QTest::qWait(1100);
    EXPECT_EQ(ticks.count(), 0) << "nothing can change while paused";

    // Resumed, the countdown goes on to the end, where the ticks stop again.
    w.press(w.form->SpeedButton2);
    ASSERT_TRUE(waitFor([&] { return player.Mode() == media::Mode::Stopped; }, kWait));
    ASSERT_TRUE(waitFor([&] { return w.form->ProgressBar1->Position() == player.Length(); }, kWait));
    QTest::qWait(50);
    ticks.clear();
    QTest::qWait(1100);
    EXPECT_EQ(ticks.count(), 0) << "nothing can change after the end";
    EXPECT_EQ(w.form->Label4->text(), "00");

    // Play at the end starts the track again, and the countdown with it.
    w.press(w.form->SpeedButton1);
    EXPECT_TRUE(waitFor([&] { return w.form->Label4->text() == "02"; }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(waitFor([&] { return w.form->Label4->text() == "01"; }, kWait));
    EXPECT_LT(w.form->ProgressBar1->Position(), 1301);
    EXPECT_TRUE(log.failures.empty());
}

// What a screen reader reads is the bar's own position at every moment, and
// when the mode changes (paused, stopped, a new track) it hears of the new
// position at once, not only when the bar's limit on notices lets it.
TEST_F(DisplayWindow, AfterPauseStopAndANewSelectionAScreenReaderReadsTheBarsPosition)
{
    const std::string first = audio.make(AudioKind::Wav, 2300);
    const std::string second = audio.make(AudioKind::Wav, 4100);
    work.prepareResource(QByteArray::fromStdString(first) + '\n' + QByteArray::fromStdString(second) + '\n');
    ShownWindow w;
    auto& player = *w.form->MediaPlayer1;
    PositionBar& bar = *w.form->ProgressBar1;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_TRUE(accessible && accessible->valueInterface());
    const auto readerValue = [&] { return accessible->valueInterface()->currentValue().toInt(); };
    const auto heard = [&] { return bar.value() == bar.Position(); };
    constexpr std::chrono::milliseconds kAtOnce{200};

    w.click(w.node(0));
    EXPECT_EQ(readerValue(), bar.Position());
    ASSERT_TRUE(waitFor([&] { return player.Position() >= 450; }, kWait));

    w.press(w.form->SpeedButton2);
    EXPECT_EQ(readerValue(), bar.Position()) << "right after Pause";
    const int pausedAt = player.Position();
    ASSERT_TRUE(waitFor([&] { return bar.Position() == pausedAt; }, kAtOnce));
    EXPECT_EQ(readerValue(), pausedAt);
    EXPECT_TRUE(waitFor(heard, kAtOnce)) << bar.value() << " heard, paused at " << pausedAt;

    w.press(w.form->SpeedButton2);
    ASSERT_TRUE(waitFor([&] { return player.Position() >= pausedAt + 400; }, kWait));
    w.press(w.form->SpeedButton3);
    EXPECT_EQ(readerValue(), bar.Position()) << "right after Stop";
    EXPECT_TRUE(waitFor(heard, kAtOnce)) << bar.value() << " heard, the bar at " << bar.Position();
    EXPECT_EQ(readerValue(), bar.Position());

    w.click(w.node(1));
    EXPECT_EQ(readerValue(), bar.Position()) << "right after a new selection";
    ASSERT_TRUE(waitFor([&] { return bar.Position() < pausedAt; }, kAtOnce)) << "the new track's start";
    EXPECT_EQ(readerValue(), bar.Position());
    EXPECT_TRUE(waitFor(heard, kAtOnce)) << bar.value() << " heard, the bar at " << bar.Position();
    EXPECT_TRUE(log.failures.empty());
}

// A raw AAC stream (ADTS) carries no length a decoder knows when it opens
// it. While the length is 0 the display used to be planned 1 ms ahead, asking
// the device again a hundred times a second as long as the track played.
TEST_F(DisplayWindow, TheTickNeverSpinsOnAStreamOfUnknownLength)
{
    const std::string stream = audio.path("stream.aac");
    QProcess encoder;
    encoder.start(QStringLiteral("gst-launch-1.0"),
                  {"-q", "audiotestsrc", "num-buffers=520", "samplesperbuffer=1024", "!", "audio/x-raw,rate=44100,channels=2",
                   "!", "audioconvert", "!", "avenc_aac", "!", "aacparse", "!", "audio/mpeg,stream-format=adts", "!",
                   "filesink", QString::fromStdString("location=" + stream)});
    ASSERT_TRUE(encoder.waitForFinished(30000) && encoder.exitCode() == 0) << encoder.readAllStandardError().toStdString();
    work.prepareResource(QByteArray::fromStdString(stream) + '\n');
    ShownWindow w;
    auto& player = *w.form->MediaPlayer1;
    QSignalSpy ticks(w.form->Timer2, &playback::DisplayTick::OnTimer);
    w.click(w.node(0));
    ASSERT_TRUE(w.playing());
    QTest::qWait(1000);
    const bool lengthKnown = player.Length() > 0;
    ticks.clear();
    QTest::qWait(1500);
    ASSERT_TRUE(w.playing());
    if (!lengthKnown && player.Length() == 0)
        EXPECT_LE(ticks.count(), 3) << "with no length, one tick a second";
    else
        EXPECT_LE(ticks.count(), 3 * playback::kFastestTicksPerSecond / 2 + 2) << "length " << player.Length();
    EXPECT_GE(ticks.count(), 1) << "it still ticks";
    EXPECT_TRUE(log.failures.empty());
}

struct LabelCase {
    std::int32_t length;
    std::int32_t position;
    const char* minutes;
    const char* seconds;
};

TEST_F(DisplayWindow, TheCountdownLabelsWidenToTheirText)
{
    work.prepareResource({});
    ShownWindow w;
    // Two hours and more, and a device that reports a position past the end.
    for (const LabelCase c : {LabelCase{7265000, 0, "121", "05"}, {0, 1500, "0", "0-1"}}) {
        ui::showRemainingTime(w.form->Label1, w.form->Label4, playback::remainingTimeText(c.length, c.position));
        for (const auto& [label, text] : {std::pair{w.form->Label1, c.minutes}, {w.form->Label4, c.seconds}}) {
            EXPECT_EQ(label->text(), text);
            EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()))
                << text << " is cut off";
        }
    }
}

} // namespace
