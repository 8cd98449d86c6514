// Playing through the real window: selecting nodes, the transport buttons,
// the display tick. Real tracks decoded by GStreamer, played into the null
// output when there is no sound card.

#include "audio_fixtures.h"
#include "window_harness.h"

#include <gtest/gtest.h>

using namespace sollumo;
using namespace sollumo::test;

namespace {

// Joins the paths into the bytes of a playlist file, a bare LF after each one, the last included:
// two paths a and b give a, LF, b, LF. No preamble is put in front.
QByteArray playlistOf(const std::vector<std::string>& paths)
{
    QByteArray bytes;
    for (const std::string& p : paths)
        bytes += QByteArray::fromStdString(p) + '\n';
    return bytes;
}

// A file that cannot be opened reads as the text <missing>, so a comparison can tell it from a
// file that is there but empty.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Upper limit for the waits on playback. It exceeds the longest track made here (6000 ms), so
// waiting for a track to reach its end fits too.
constexpr std::chrono::milliseconds kWait{8000};

// Each test makes its ShownWindow as a local, so the window is gone before these members are
// destroyed and does not outlive the tracks, the working folder or the failure log.
class TransportWindow : public ::testing::Test {
protected:
    AudioFixtures audio;
    WorkDir work;
    FailureLog log;
};

TEST_F(TransportWindow, SelectingANodePlaysItEnablesTheButtonsAndRewritesThePlaylist)
{
    const std::string track = audio.make(AudioKind::Wav, 3000);
    work.prepareResource(playlistOf({track}));
    ShownWindow w;
    EXPECT_FALSE(w.form->SpeedButton1->isEnabled());
    EXPECT_FALSE(w.form->Timer2->Enabled());
    EXPECT_FALSE(w.form->MediaPlayer1->isOpen()) << "nothing plays by itself at start";

    w.click(w.node(0));
    EXPECT_TRUE(w.playing());
    EXPECT_EQ(w.form->MediaPlayer1->FileName(), track);
    for (QAbstractButton* b : {w.form->SpeedButton1, w.form->SpeedButton2, w.form->SpeedButton3})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(w.form->Timer2->Enabled());
    // Written back in the file format: the preamble under a UTF-8 locale, CR LF.
    w.saved();
    // The prepared file had no preamble and a bare LF, so these bytes can only come from a
    // rewrite, not from the file left as it was.
    EXPECT_EQ(fileBytes(work.file("Resource/Playlist/Playlist.txt")),
              "\xEF\xBB\xBF" + QByteArray::fromStdString(track) + "\r\n");
    EXPECT_TRUE(log.failures.empty());
}

TEST_F(TransportWindow, AFailedOpenReportsOnceWritesNothingAndKeepsTheTimer)
{
    const std::string track = audio.make(AudioKind::Wav, 3000);
    // The second path is never created in the working folder: its node can be clicked, but opening
    // it must fail.
    const QByteArray playlist = playlistOf({track, work.file("missing.mp3").toStdString()});
    work.prepareResource(playlist);
    ShownWindow w;
    // A good track first, so that the failed open has an open device to close, a running timer to
    // leave alone and a written playlist to compare with.
    w.click(w.node(0));
    ASSERT_TRUE(w.playing());
    w.saved();
    const QByteArray written = fileBytes(work.file("Resource/Playlist/Playlist.txt"));

    w.click(w.node(1));
    ASSERT_EQ(log.failures.size(), 1u);
    EXPECT_EQ(log.failures[0].className, "EMCIDeviceError");
    EXPECT_FALSE(log.failures[0].message.isEmpty());
    EXPECT_FALSE(w.form->MediaPlayer1->isOpen()) << "the earlier track was closed";
    EXPECT_TRUE(w.form->Timer2->Enabled()) << "the timer keeps its state";
    // Saves run off the window's thread, so a save wrongly started by the failed open has to land
    // before the bytes are compared.
    w.saved();
    EXPECT_EQ(fileBytes(work.file("Resource/Playlist/Playlist.txt")), written);

    // The timer keeps ticking with no device: no report per tick.
    QTest::qWait(300);
    EXPECT_EQ(log.failures.size(), 1u);

    // Each button now reports that no device is open, and leaves the timer.
    for (QAbstractButton* b : {w.form->SpeedButton1, w.form->SpeedButton2, w.form->SpeedButton3}) {
        w.press(b);
        EXPECT_EQ(log.failures.back().message, "No MCI device open");
        EXPECT_TRUE(w.form->Timer2->Enabled());
    }
    // One report from the failed open and one from each of the three buttons. The message alone
    // would not show this, since a silent button would still find the previous button's equal text
    // at the back.
    EXPECT_EQ(log.failures.size(), 4u);
}

TEST_F(TransportWindow, ArrowKeysPlayEachNodeTheyReach)
{
    const std::string a = audio.make(AudioKind::Wav, 2000);
    const std::string b = audio.make(AudioKind::OggVorbis, 2000);
    const std::string c = audio.make(AudioKind::Flac, 2000);
    work.prepareResource(playlistOf({a, b, c}));
    ShownWindow w;
    const QString playlist = work.file("Resource/Playlist/Playlist.txt");
    QFile::remove(playlist); // each selection writes it anew

    w.click(w.node(0));
    for (const std::string& expected : {a, b, c}) {
        // The click has already selected the first node, so Down is pressed only for b and c. The
        // comparison is by path, which is why the three tracks must differ.
        if (expected != a)
            QTest::keyClick(w.form->TreeView1, Qt::Key_Down);
        EXPECT_EQ(w.form->MediaPlayer1->FileName(), expected);
        EXPECT_TRUE(w.playing());
        // Must come before both the check and the removal: a save still running could write the
        // file after it was removed and pass for the next selection's.
        w.saved();
        EXPECT_TRUE(QFile::exists(playlist));
        QFile::remove(playlist);
    }
    EXPECT_TRUE(log.failures.empty());
}

TEST_F(TransportWindow, SelectingTheSamePathAgainRestartsIt)
{
    const std::string track = audio.make(AudioKind::Wav, 5000);
    // The same path twice gives two nodes, so the second click is a real change of selection that
    // names the same file.
    work.prepareResource(playlistOf({track, track}));
    ShownWindow w;
    w.click(w.node(0));
    // 800 ms lies well above the limit of 500 checked below, so a track that merely played on
    // would fail there.
    ASSERT_TRUE(waitFor([&] { return w.form->MediaPlayer1->Position() >= 800; }, kWait));
    w.click(w.node(1));
    EXPECT_TRUE(w.playing());
    EXPECT_LT(w.form->MediaPlayer1->Position(), 500);
}

TEST_F(TransportWindow, PauseResumesStopThenPlayGoesOn)
{
    const std::string track = audio.make(AudioKind::Wav, 6000);
    work.prepareResource(playlistOf({track}));
    ShownWindow w;
    auto& player = *w.form->MediaPlayer1;
    w.click(w.node(0));
    ASSERT_TRUE(waitFor([&] { return player.Position() >= 500; }, kWait));

    w.press(w.form->SpeedButton2);
    EXPECT_EQ(player.Mode(), media::Mode::Paused);
    EXPECT_TRUE(w.form->Timer2->Enabled());
    // Paused, the display holds still.
    QTest::qWait(100);
    // Taken after the short wait above, so that a tick following the pause has already brought the
    // display to the place where the device stands.
    const QString seconds = w.form->Label4->text();
    const int bar = w.form->ProgressBar1->Position();
    // Longer than a second, so a countdown still running would change the seconds label at least
    // once.
    QTest::qWait(1200);
    EXPECT_EQ(w.form->Label4->text(), seconds);
    EXPECT_EQ(w.form->ProgressBar1->Position(), bar);

    w.press(w.form->SpeedButton2);
    EXPECT_TRUE(w.playing());
    // The bar counts milliseconds like the device, so the two compare directly, with 50 ms of
    // slack. There is only a lower bound, because the track is already moving on.
    EXPECT_GE(player.Position(), bar - 50) << "resumed where it paused";

    w.press(w.form->SpeedButton3);
    EXPECT_EQ(player.Mode(), media::Mode::Stopped);
    EXPECT_FALSE(w.form->Timer2->Enabled());
    // Read from the device and not from the bar, since Stop has switched off the timer that moves
    // the display.
    const int stoppedAt = player.Position();
    const QString minutes = w.form->Label1->text();
    const QString secondsAtStop = w.form->Label4->text();
    QTest::qWait(1200);
    EXPECT_EQ(w.form->Label4->text(), secondsAtStop) << "after Stop the display keeps its values";
    EXPECT_EQ(w.form->Label1->text(), minutes);

    // Pause while stopped changes nothing but switches the timer on.
    w.press(w.form->SpeedButton2);
    EXPECT_EQ(player.Mode(), media::Mode::Stopped);
    EXPECT_TRUE(w.form->Timer2->Enabled());

    w.press(w.form->SpeedButton1);
    EXPECT_TRUE(w.playing());
    EXPECT_GE(player.Position(), stoppedAt - 50) << "Play goes on from where Stop left it";
    EXPECT_TRUE(log.failures.empty());
}

TEST_F(TransportWindow, TheCountdownEndsAtZeroWithTheBarAtTheLength)
{
    const std::string track = audio.make(AudioKind::Wav, 2500);
    work.prepareResource(playlistOf({track}));
    ShownWindow w;
    w.click(w.node(0));
    ASSERT_TRUE(waitFor([&] { return w.form->Label4->text() == "02"; }, kWait))
        << "counting down from the track's length";
    // No button is pressed here: the device has to reach Stopped by itself when the track runs
    // out.
    ASSERT_TRUE(waitFor([&] { return w.form->MediaPlayer1->Mode() == media::Mode::Stopped; }, kWait));
    QTest::qWait(100); // a few more ticks after the end
    EXPECT_EQ(w.form->Label1->text(), "0");
    EXPECT_EQ(w.form->Label4->text(), "00");
    // Compared with the length the device reports, as that may differ from the requested 2500 ms
    // by the 30 allowed below.
    EXPECT_EQ(w.form->ProgressBar1->Position(), w.form->MediaPlayer1->Length());
    EXPECT_NEAR(w.form->MediaPlayer1->Length(), 2500, 30);
    EXPECT_TRUE(w.form->Timer2->Enabled()) << "the end of a track changes nothing";

    // Play at the end starts the track again.
    w.press(w.form->SpeedButton1);
    EXPECT_TRUE(w.playing());
    // The device stood near 2500 ms, so a position under 500 shows a fresh start, unlike Play
    // after a Stop midway, which goes on from there.
    EXPECT_LT(w.form->MediaPlayer1->Position(), 500);
}

} // namespace
