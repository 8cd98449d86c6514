// The playlist saved after a selection or a deletion, through the real
// window: the save runs off the window's thread, a failure comes back into
// the guard with the text the handler's own save would have thrown, and
// closing the window waits for the last save.

#include "audio_fixtures.h"
#include "window_harness.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace sollumo;
using namespace sollumo::test;

namespace {

const QString kPlaylist = QStringLiteral("Resource/Playlist/Playlist.txt");

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class PlaylistSaveWindow : public ::testing::Test {
protected:
    AudioFixtures audio;
    WorkDir work;
    FailureLog log;
    std::string track = audio.make(AudioKind::Wav, 3000);

    QString createFailure() const
    {
        return QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(work.file(kPlaylist));
    }
};

// The track plays at once; the failed save is reported after it, once known,
// with the text the box shows. A deletion's failure leaves the node deleted
// and the count as it is.
TEST_F(PlaylistSaveWindow, AFailedSaveIsReportedAfterTheTrackPlaysWithTheSameText)
{
    for (const bool deletion : {false, true}) {
        SCOPED_TRACE(deletion ? "deletion" : "selection");
        work.prepareResource(QByteArray::fromStdString(track) + "\n" + QByteArray::fromStdString(track) + "\n");
        ShownWindow w;
        if (deletion) {
            w.click(w.node(0));
            w.saved();
        }
        ASSERT_TRUE(QDir(work.file(QStringLiteral("Resource/Playlist"))).removeRecursively());
        log.failures.clear();

        if (deletion)
            w.press(w.form->SpeedButton6);
        else
            w.click(w.node(1));
        EXPECT_TRUE(w.playing());
        ASSERT_TRUE(waitFor([&] { return !log.failures.empty(); }));
        ASSERT_EQ(log.failures.size(), 1u);
        EXPECT_EQ(log.failures[0].className, "EFCreateError");
        EXPECT_EQ(log.failures[0].message.toStdString(), createFailure().toStdString());
        EXPECT_TRUE(w.playing()) << "the track goes on";
        EXPECT_EQ(w.form->TreeModel->tree().count(), deletion ? 1u : 2u);
        EXPECT_EQ(w.label(w.form->Label2), QStringLiteral("Количество треков: %1").arg(deletion ? 1 : 2));
        w.saved();
        EXPECT_EQ(log.failures.size(), 1u) << "reported once";
    }
}

// A selection or a deletion just before the window closes is on disk when
// closing ends, however slow the disk; a failure among them is still
// reported.
TEST_F(PlaylistSaveWindow, ClosingTheWindowWaitsForTheLastSave)
{
    const QByteArray line = QByteArray::fromStdString(track) + "\r\n";
    const struct {
        const char* name;
        bool deletion;
        bool folder;
        QByteArray file; // after closing
    } rows[] = {
        {"selection", false, true, "\xEF\xBB\xBF" + line + line},
        {"deletion", true, true, "\xEF\xBB\xBF" + line},
        {"failed selection", false, false, "<missing>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        work.prepareResource(QByteArray::fromStdString(track) + "\n" + QByteArray::fromStdString(track) + "\n");
        ShownWindow w;
        if (row.deletion) {
            w.click(w.node(0));
            w.saved();
        }
        if (!row.folder) {
            ASSERT_TRUE(QDir(work.file(QStringLiteral("Resource/Playlist"))).removeRecursively());
        }
        log.failures.clear();
        // A disk that takes half a second for each save.
        w.form->Playlist->setWrite([](playlist::PlaylistFile& file, const playlist::PlaylistTree& tree) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            file.save(tree);
        });

        if (row.deletion)
            w.press(w.form->SpeedButton6);
        else
            w.click(w.node(1));
        w.form->close();
        EXPECT_FALSE(w.form->isVisible());
        EXPECT_EQ(fileBytes(work.file(kPlaylist)), row.file);
        ASSERT_EQ(log.failures.size(), row.folder ? 0u : 1u);
        if (!row.folder) {
            EXPECT_EQ(log.failures[0].message.toStdString(), createFailure().toStdString());
        }
    }
}

} // namespace
