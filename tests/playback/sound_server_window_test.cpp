// The window against a real sound server that dies under a playing track or
// stops answering: a private PulseAudio with a null sink, started by the
// test.

#include "audio_fixtures.h"
#include "private_sound_server.h"
#include "remaining_time.h"
#include "window_harness.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace sollumo;
using namespace sollumo::test;
using namespace std::chrono_literals;

namespace {

// Not a whole number of seconds: labels that jump to the end show as 0 / 00.
constexpr int kTrackMs = 20300;

class SoundServerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = PrivateSoundServer::unavailableReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        PrivateSoundServer::pointClientsHere();
        ASSERT_TRUE(server->start());
        const std::string track = audio.make(AudioKind::OggVorbis, kTrackMs);
        const std::string other = audio.make(AudioKind::Flac, kTrackMs);
        work.prepareResource(QByteArray::fromStdString(track) + '\n' + QByteArray::fromStdString(other) + '\n');
    }

    bool showsPosition(ShownWindow& w, int32_t position) const
    {
        const auto expected = playback::remainingTimeText(kTrackMs, position);
        return w.label(w.form->Label1) == expected.minutes && w.label(w.form->Label4) == expected.seconds;
    }

    AudioFixtures audio;
    WorkDir work;
    FailureLog log;
    std::unique_ptr<PrivateSoundServer> server = std::make_unique<PrivateSoundServer>();
};

TEST_F(SoundServerWindow, ServerDyingMidTrackKeepsThePositionAndPlayGoesOnOnceItIsBack)
{
    ShownWindow w;
    w.click(w.node(0));
    ASSERT_TRUE(waitFor([&] { return server->streams() == 1; }, 5s));
    // Waits on the bar, not on the device: the device stops where it last
    // told, and a reading taken here would be one the bar never showed.
    ASSERT_TRUE(waitFor([&] { return w.form->ProgressBar1->Position() > 1300; }, 5s));

    server->kill();
    ASSERT_TRUE(waitFor([&] { return !w.playing(); }, 5s));
    const int32_t stoppedAt = w.form->MediaPlayer1->Position();
    EXPECT_GT(stoppedAt, 1000);
    EXPECT_TRUE(waitFor([&] { return showsPosition(w, stoppedAt); }, 2s))
        << "labels " << w.label(w.form->Label1).toStdString() << " / " << w.label(w.form->Label4).toStdString();
    // The display's tick reads the device twice, the bar first, then the
    // labels: the bar may stand the few milliseconds between the two behind.
    EXPECT_NEAR(w.form->ProgressBar1->Position(), stoppedAt, 50);

    server = std::make_unique<PrivateSoundServer>();
    ASSERT_TRUE(server->start());
    w.press(w.form->SpeedButton1);
    EXPECT_TRUE(w.playing());
    EXPECT_TRUE(waitFor([&] { return server->streams() == 1; }, 5s)) << "Play is silent";
    EXPECT_TRUE(waitFor([&] { return w.form->MediaPlayer1->Position() > stoppedAt + 500; }, 5s));
    EXPECT_TRUE(log.failures.empty()) << "a stored device error was reported";
}

TEST_F(SoundServerWindow, FrozenServerLetsPauseAndClosingReturn)
{
    auto w = std::make_unique<ShownWindow>();
    w->click(w->node(0));
    ASSERT_TRUE(waitFor([&] { return server->streams() == 1; }, 5s));
    ASSERT_TRUE(waitFor([&] { return w->form->MediaPlayer1->Position() > 500; }, 5s));

    server->freeze();
    QElapsedTimer t;
    t.start();
    w->press(w->form->SpeedButton2);
    const qint64 pause = t.restart();
    w.reset();
    const qint64 close = t.elapsed();
    server->thaw();
    EXPECT_LT(pause, media::MediaPlayer::kStateTimeoutMs + 700);
    EXPECT_LT(close, media::MediaPlayer::kStateTimeoutMs + 700);
    EXPECT_TRUE(log.failures.empty());
}

// The output's failures as a user meets them: the server dies or freezes
// under a track that plays, pauses or stands stopped, and the user selects
// another track. It plays at once (silently, as in a player started without
// a server), with no error box; once the server is back, the next selection
// sounds through it.
TEST_F(SoundServerWindow, ServerGoneOrFrozenLetsTheNextSelectionPlayWithoutAnErrorBoxAndTheOneAfterItsReturnSound)
{
    enum class Before { Playing, Paused, Stopped };
    struct Row {
        const char* name;
        Before before;
        bool frozen; // else killed
    };
    const Row rows[] = {
        {"killed while playing", Before::Playing, false},
        {"killed while paused", Before::Paused, false},
        {"killed while stopped", Before::Stopped, false},
        {"frozen while paused", Before::Paused, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShownWindow w;
        w.click(w.node(0));
        ASSERT_TRUE(waitFor([&] { return server->streams() == 1; }, 5s));
        ASSERT_TRUE(waitFor([&] { return w.form->MediaPlayer1->Position() > 300; }, 5s));
        if (row.before == Before::Paused)
            w.press(w.form->SpeedButton2);
        else if (row.before == Before::Stopped)
            w.press(w.form->SpeedButton3);

        if (row.frozen)
            server->freeze();
        else
            server->kill();
        QElapsedTimer t;
        t.start();
        w.click(w.node(1));
        EXPECT_LT(t.elapsed(), media::MediaPlayer::kStateTimeoutMs + 700);
        EXPECT_TRUE(w.playing());
        EXPECT_TRUE(waitFor([&] { return w.form->MediaPlayer1->Position() > 300; }, 5s));
        EXPECT_TRUE(log.failures.empty()) << log.failures.front().message.toStdString();

        if (row.frozen) {
            server->thaw();
        } else {
            server = std::make_unique<PrivateSoundServer>();
            ASSERT_TRUE(server->start());
        }
        w.click(w.node(0));
        EXPECT_TRUE(w.playing());
        EXPECT_TRUE(waitFor([&] { return server->streams() == 1; }, 5s)) << "silent after the server came back: " << server->streams() << " streams";
        EXPECT_TRUE(log.failures.empty());
    }
}

} // namespace
