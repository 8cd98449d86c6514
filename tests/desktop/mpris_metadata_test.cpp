// What the media controls show of the open track: its path as a URL made of
// the path's bytes, its length and the changes of it, its tags, its picture
// as the one cover file in the runtime folder, and whether it can be played
// and paused; each change announced once.

#include "cover_art_file.h"
#include "file_url.h"
#include "process_paths.h"
#include "mpris_bus_fixture.h"
#include "runtime_folder.h"
#include "track_metadata.h"

#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using sollumo::mpris::Callbacks;
using sollumo::mpris::TrackTags;
using sollumo::test::waitUntil;

namespace {

const QString& kPlayer = sollumo::test::kMprisPlayer;

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// The track the window would describe, set by the test.
struct FakeTrack {
    QByteArray fileName;
    std::int32_t lengthMs = 0;
    TrackTags tags;
    int tagReads = 0;

    Callbacks callbacks()
    {
        return {
            .play = [] {},
            .pause = [] {},
            .stop = [] {},
            .status = [] { return sollumo::mpris::PlaybackStatus::Stopped; },
            .fileName = [this] { return fileName; },
            .positionMs = [] { return std::int32_t{0}; },
            .lengthMs = [this] { return lengthMs; },
            .tags =
                [this] {
                    ++tagReads;
                    return tags;
                },
        };
    }
};

class MprisMetadataTest : public sollumo::test::MprisBusTest {
protected:
    void SetUp() override
    {
        MprisBusTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startService(track.callbacks()));
    }
    // notify(), and the one signal it must send.
    QVariantMap announce()
    {
        const size_t before = recorder.changes.size();
        service->notify();
        EXPECT_TRUE(waitUntil([&] { return recorder.changes.size() == before + 1; }));
        sync();
        EXPECT_EQ(recorder.changes.size(), before + 1) << "one signal per change";
        return recorder.changes.empty() ? QVariantMap() : recorder.changes.back();
    }
    static QVariantMap metadataOf(const QVariantMap& change)
    {
        return qdbus_cast<QVariantMap>(change.value(QStringLiteral("Metadata")));
    }
    // The local file an artUrl names ("" when it is not a file URL).
    static QByteArray artPath(const QVariantMap& metadata)
    {
        const QString url = metadata.value(key("mpris:artUrl")).toString();
        if (!url.startsWith(QStringLiteral("file://")))
            return {};
        return QByteArray::fromPercentEncoding(url.mid(7).toLatin1());
    }

    sollumo::test::RuntimeFolder runtime; // before the service, which reads it when made
    FakeTrack track;
};

TEST_F(MprisMetadataTest, TrackShowsItsTagsLengthAndCover)
{
    const QByteArray cover("\x89PNG\r\n\x1a\n-a-cover-");
    track.fileName = "/music/Disc 1/07 song.mp3";
    track.lengthMs = 2300;
    track.tags = {.title = QStringLiteral("Песня"),
                  .artists = {QStringLiteral("A"), QStringLiteral("B")},
                  .album = QStringLiteral("Album"),
                  .trackNumber = 7,
                  .coverArt = cover,
                  .coverArtType = QStringLiteral("image/png")};

    const QVariantMap opened = announce();
    EXPECT_EQ(opened.value(key("CanPlay")), QVariant(true));
    EXPECT_EQ(opened.value(key("CanPause")), QVariant(true));
    // Read back as a client reads it, with the D-Bus types MPRIS asks for.
    const QVariantMap read = metadata();
    EXPECT_EQ(read.value(key("xesam:title")), QVariant(QStringLiteral("Песня")));
    EXPECT_EQ(read.value(key("xesam:artist")), QVariant(QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(read.value(key("xesam:album")), QVariant(QStringLiteral("Album")));
    EXPECT_EQ(read.value(key("xesam:trackNumber")), QVariant(int{7}));
    EXPECT_EQ(read.value(key("mpris:length")), QVariant(qlonglong{2300000}));
    EXPECT_EQ(read.value(key("xesam:url")), QVariant(QStringLiteral("file:///music/Disc%201/07%20song.mp3")));
    EXPECT_EQ(metadataOf(opened), read);

    // The cover: one file of the user's own in the runtime folder, holding
    // the picture's bytes.
    const QByteArray art = artPath(read);
    ASSERT_TRUE(art.startsWith(runtime.path().toLocal8Bit() + '/')) << art.toStdString();
    EXPECT_TRUE(art.endsWith(".png"));
    QFile file(QString::fromLocal8Bit(art));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), cover);
    struct stat st {};
    ASSERT_EQ(::stat(art.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(runtime.files().size(), 1);

    // The length changes while the track stays: the new length is announced,
    // the tags are not read again and the cover stays where it was.
    track.lengthMs = 2100;
    const QVariantMap shorter = metadataOf(announce());
    EXPECT_EQ(shorter.value(key("mpris:length")), QVariant(qlonglong{2100000}));
    EXPECT_EQ(artPath(shorter), art);
    EXPECT_EQ(track.tagReads, 1);

    // Nothing changed: nothing is sent, however often asked.
    for (int i = 0; i < 3; ++i)
        service->notify();
    sync();
    EXPECT_EQ(recorder.changes.size(), 2u);

    // A track without tags or picture: the file's name is the title, there is
    // no cover key, and the last cover is gone.
    track.fileName = "/music/untagged take.wav";
    track.lengthMs = 0;
    track.tags = {};
    const QVariantMap plain = metadataOf(announce());
    EXPECT_EQ(plain.value(key("xesam:title")), QVariant(QStringLiteral("untagged take.wav")));
    for (const char* absent : {"mpris:artUrl", "xesam:artist", "xesam:album", "xesam:trackNumber", "mpris:length"})
        EXPECT_FALSE(plain.contains(key(absent))) << absent;
    EXPECT_TRUE(runtime.files().isEmpty()) << runtime.files().join(QLatin1Char(' ')).toStdString();

    // A picture again, then the track closes: no track, nothing to play or
    // pause, and no file left behind.
    track.fileName = "/music/c.flac";
    track.tags = {.coverArt = cover, .coverArtType = QStringLiteral("image/jpeg")};
    const QByteArray second = artPath(metadataOf(announce()));
    EXPECT_NE(second, art) << "a client that keeps pictures by URL must see a new one";
    EXPECT_TRUE(second.endsWith(".jpg"));
    EXPECT_EQ(runtime.files().size(), 1);

    track.fileName.clear();
    const QVariantMap closed = announce();
    EXPECT_TRUE(metadataOf(closed).isEmpty());
    EXPECT_EQ(closed.value(key("CanPlay")), QVariant(false));
    EXPECT_EQ(closed.value(key("CanPause")), QVariant(false));
    EXPECT_EQ(property(kPlayer, key("CanPlay")), QVariant(false));
    EXPECT_TRUE(runtime.files().isEmpty());
}

TEST_F(MprisMetadataTest, CoverFileIsRemovedAtExit)
{
    track.fileName = "/music/a.mp3";
    track.tags = {.coverArt = QByteArray("GIF89a-picture"), .coverArtType = QStringLiteral("image/gif")};
    announce();
    ASSERT_EQ(runtime.files().size(), 1);
    service.reset();
    EXPECT_TRUE(runtime.files().isEmpty());
}

TEST(CoverArtFolder, AnUnusableRuntimeFolderGivesNoCover)
{
    QTemporaryDir scratch;
    const QByteArray base = scratch.path().toLocal8Bit();
    const QByteArray open = base + "/open";
    ASSERT_EQ(::mkdir(open.constData(), 0700), 0);
    ASSERT_EQ(::chmod(open.constData(), 0777), 0);
    QFile(scratch.path() + QStringLiteral("/plain")).open(QIODevice::WriteOnly);
    const QByteArray picture("\x89PNG\r\n\x1a\n", 8);

    struct Case {
        const char* why;
        QByteArray folder;
    };
    const Case cases[] = {
        {"unset", {}},
        {"relative", "run/user"},
        {"missing", base + "/missing"},
        {"a file", base + "/plain"},
        {"writable by others", open},
    };
    for (const Case& c : cases) {
        sollumo::mpris::CoverArtFile file(c.folder);
        EXPECT_TRUE(file.replace(picture, QStringLiteral("image/png")).isEmpty()) << c.why;
        EXPECT_TRUE(file.path().isEmpty()) << c.why;
    }
    EXPECT_TRUE(QDir(QString::fromLocal8Bit(open)).isEmpty());

    // The usable one, for contrast.
    sollumo::mpris::CoverArtFile usable(base);
    EXPECT_FALSE(usable.replace(picture, QStringLiteral("image/png")).isEmpty());
}

TEST(TrackUrl, IsMadeFromThePathsOwnBytes)
{
    struct Case {
        QByteArray path;
        const char* url;
    };
    const Case cases[] = {
        // Latin-1 bytes that are no UTF-8: each keeps its byte.
        {"/music/caf\xE9 #1 50%.wav", "file:///music/caf%E9%20%231%2050%25.wav"},
        {"/music/caf\xC3\xA9.flac", "file:///music/caf%C3%A9.flac"},
        {"/a b/c?d&e=f;g+h(1).mp3", "file:///a%20b/c%3Fd%26e%3Df%3Bg%2Bh%281%29.mp3"},
        {"/x/\xD2\xF0\xE5\xEA\n.ogg", "file:///x/%D2%F0%E5%EA%0A.ogg"},
        {"/~user/a-b_c.d", "file:///~user/a-b_c.d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sollumo::mpris::fileUrl(c.path).toStdString(), c.url) << c.path.toStdString();

    // Two names that differ only in bytes no character set can show are two
    // tracks: their ids and URLs differ, though their titles look the same.
    const QVariantMap e9 = sollumo::mpris::trackMetadata({.absolutePath = "/m/caf\xE9.wav"});
    const QVariantMap e8 = sollumo::mpris::trackMetadata({.absolutePath = "/m/caf\xE8.wav"});
    EXPECT_NE(e9.value(key("mpris:trackid")).value<QDBusObjectPath>(),
              e8.value(key("mpris:trackid")).value<QDBusObjectPath>());
    EXPECT_NE(e9.value(key("xesam:url")), e8.value(key("xesam:url")));

    // A relative name is taken against the current directory.
    const QByteArray cwd = QDir::currentPath().toLocal8Bit();
    EXPECT_EQ(QByteArray::fromStdString(sollumo::sys::absolutePath("x y.ogg")), cwd + "/x y.ogg");
    EXPECT_EQ(sollumo::sys::absolutePath("/abs/z.ogg"), "/abs/z.ogg");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
