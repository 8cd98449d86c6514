// The media controls driving a real playing track: MPRIS calls on a private
// session bus run the transport on the real media device, and the changes
// come back as PropertiesChanged. The callbacks are what the window hands
// over: the device's Play, Pause and Stop, its mode and its file name.

#include "audio_fixtures.h"
#include "media_player.h"
#include "mpris_bus_fixture.h"
#include "runtime_folder.h"
#include "tagged_audio.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using sollumo::mpris::MprisService;
using sollumo::mpris::PlaybackStatus;
using sollumo::test::AudioFixtures;
using sollumo::test::AudioKind;
using sollumo::test::waitUntil;

namespace {

class MprisMediaTest : public sollumo::test::MprisBusTest {
protected:
    void SetUp() override
    {
        MprisBusTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startService(
            sollumo::mpris::Callbacks{
                .play = [this] { player.Play(); },
                .pause = [this] { player.Pause(); },
                .stop = [this] { player.Stop(); },
                .status =
                    [this] {
                        switch (player.Mode()) {
                        case Mode::Playing:
                            return PlaybackStatus::Playing;
                        case Mode::Paused:
                            return PlaybackStatus::Paused;
                        default:
                            return PlaybackStatus::Stopped;
                        }
                    },
                .fileName =
                    [this] { return player.isOpen() ? QByteArray::fromStdString(player.FileName()) : QByteArray(); },
                .positionMs = [this] { return player.Position(); },
                .lengthMs = [this] { return player.isOpen() ? player.Length() : 0; },
                .tags =
                    [this] {
                        const sollumo::media::TrackTags& t = player.Tags();
                        return sollumo::mpris::TrackTags{t.title, t.artists, t.album, t.trackNumber, t.coverArt,
                                                         t.coverArtType};
                    },
                }));
        // Every change of the device's mode and length is published, after
        // the call that made it has returned.
        QObject::connect(&player, &MediaPlayer::modeChanged, service.get(), [this] { service->notify(); },
                         Qt::QueuedConnection);
        QObject::connect(&player, &MediaPlayer::lengthChanged, service.get(), [this] { service->notify(); },
                         Qt::QueuedConnection);
    }

    void call(const char* method) { callPlayer(method); }

    sollumo::test::RuntimeFolder runtime; // before the service, which reads it when made
    AudioFixtures fixtures;
    MediaPlayer player;
};

TEST_F(MprisMediaTest, CallsDriveAPlayingTrack)
{
    const std::string track = fixtures.make(AudioKind::Wav, 2000);
    ASSERT_FALSE(track.empty());
    player.setFileName(track);
    player.Open();

    call("Play");
    ASSERT_TRUE(waitUntil([&] { return player.Mode() == Mode::Playing && player.Position() > 100; }));
    EXPECT_EQ(service->playbackStatusText(), QStringLiteral("Playing"));
    EXPECT_EQ(service->metadata().value(QStringLiteral("xesam:title")).toString(),
              QFileInfo(QString::fromStdString(track)).fileName());

    call("Pause");
    ASSERT_TRUE(waitUntil([&] { return player.Mode() == Mode::Paused; }));
    const int32_t paused = player.Position();

    // PlayPause on a paused track resumes where it paused.
    call("PlayPause");
    ASSERT_TRUE(waitUntil([&] { return player.Mode() == Mode::Playing && player.Position() > paused + 100; }));
    EXPECT_GE(player.Position(), paused);

    call("Stop");
    ASSERT_TRUE(waitUntil([&] { return player.Mode() == Mode::Stopped; }));
    const int32_t stopped = player.Position();

    // PlayPause on a stopped track plays on from where it stopped.
    call("PlayPause");
    ASSERT_TRUE(waitUntil([&] { return player.Mode() == Mode::Playing && player.Position() > stopped; }));
    EXPECT_GE(player.Position(), stopped);

    // The end of the media stops the track with no call at all; that too is
    // published.
    ASSERT_TRUE(waitUntil([&] { return player.Mode() == Mode::Stopped; }, 5000));
    EXPECT_EQ(player.Position(), player.Length());
    ASSERT_TRUE(waitUntil([&] { return recorder.statuses().size() == 6; }));
    EXPECT_EQ(recorder.statuses(),
              (QStringList{QStringLiteral("Playing"), QStringLiteral("Paused"), QStringLiteral("Playing"),
                           QStringLiteral("Stopped"), QStringLiteral("Playing"), QStringLiteral("Stopped")}));
    EXPECT_TRUE(reported.isEmpty()) << reported.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MprisMediaTest, ATaggedTrackShowsItsTagsCoverAndLength)
{
    const std::string cover = sollumo::test::pngPicture(0);
    ASSERT_FALSE(cover.empty());
    const std::string track = sollumo::test::makeTagged(
        fixtures, sollumo::test::TaggedFormat::Mp3, "07 take.mp3",
        {.title = "Nachtlied", .artists = {"Иван"}, .album = "Lieder", .trackNumber = 7, .pictures = {{cover, true}}},
        2300);
    ASSERT_FALSE(track.empty());
    player.setFileName(track);
    player.Open();
    ASSERT_TRUE(waitUntil([&] { return !recorder.changes.empty(); }));

    const QVariantMap shown = metadata();
    EXPECT_EQ(shown.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Nachtlied"));
    EXPECT_EQ(shown.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Иван")});
    EXPECT_EQ(shown.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Lieder"));
    EXPECT_EQ(shown.value(QStringLiteral("xesam:trackNumber")).toInt(), 7);
    EXPECT_EQ(shown.value(QStringLiteral("mpris:length")).toLongLong(), qlonglong{player.Length()} * 1000);
    EXPECT_NEAR(double(shown.value(QStringLiteral("mpris:length")).toLongLong()), 2300000.0, 60000.0);
    EXPECT_EQ(property(sollumo::test::kMprisPlayer, QStringLiteral("CanPause")), QVariant(true));

    const QString artUrl = shown.value(QStringLiteral("mpris:artUrl")).toString();
    ASSERT_TRUE(artUrl.startsWith(QStringLiteral("file:///"))) << artUrl.toStdString();
    QFile art(QString::fromLocal8Bit(QByteArray::fromPercentEncoding(artUrl.mid(7).toLatin1())));
    ASSERT_TRUE(art.open(QIODevice::ReadOnly));
    EXPECT_EQ(art.readAll(), QByteArray::fromStdString(cover));
}

TEST_F(MprisMediaTest, ALengthFoundShorterAtTheEndIsPublished)
{
    // The header promises 2 s; the file holds 1 s.
    const std::string track = fixtures.truncated(fixtures.make(AudioKind::Flac, 2000), 0.5, "half.flac");
    player.setFileName(track);
    player.Open();
    ASSERT_TRUE(waitUntil([&] { return !recorder.changes.empty(); }));
    const qlonglong promised = metadata().value(QStringLiteral("mpris:length")).toLongLong();
    EXPECT_NEAR(double(promised), 2000000.0, 100000.0);

    player.Play();
    ASSERT_TRUE(waitUntil([&] { return player.Mode() == Mode::Stopped; }, 5000));
    const qlonglong found = qlonglong{player.Length()} * 1000;
    ASSERT_LT(found, promised - 500000);
    // Announced, not only there for the asking.
    ASSERT_TRUE(waitUntil([&] {
        for (const QVariantMap& change : recorder.changes) {
            const QVariantMap m = qdbus_cast<QVariantMap>(change.value(QStringLiteral("Metadata")));
            if (m.value(QStringLiteral("mpris:length")).toLongLong() == found)
                return true;
        }
        return false;
    }));
    EXPECT_EQ(metadata().value(QStringLiteral("mpris:length")).toLongLong(), found);
}

TEST_F(MprisMediaTest, WithNoTrackOpenOnlyTheCallsThatStartPlayingReport)
{
    // Play and PlayPause press Play, which reports that no device is open;
    // Pause and Stop ask for what a stopped player already is, and do nothing.
    struct Case {
        const char* method;
        QStringList reports;
    };
    const Case cases[] = {
        {"Play", {QStringLiteral("No MCI device open")}},
        {"Pause", {}},
        {"PlayPause", {QStringLiteral("No MCI device open")}},
        {"Stop", {}},
    };
    for (const Case& c : cases) {
        reported.clear();
        call(c.method);
        sync();
        EXPECT_EQ(reported, c.reports) << c.method;
    }
    EXPECT_EQ(player.Mode(), Mode::NotReady);
    EXPECT_EQ(service->playbackStatusText(), QStringLiteral("Stopped"));
    EXPECT_TRUE(service->metadata().isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
