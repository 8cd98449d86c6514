// Files dragged from a file manager onto the playlist tree of the real
// window: real drag-enter, drag-move and drop events carrying a
// `text/uri-list`, delivered to the tree's viewport.

#include "audio_fixtures.h"
#include "text_codec.h"
#include "window_harness.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <filesystem>

#include <gtest/gtest.h>

using namespace sollumo;
using namespace sollumo::test;
namespace fs = std::filesystem;

namespace {

const QString kPlaylist = QStringLiteral("Resource/Playlist/Playlist.txt");
constexpr Qt::DropActions kFileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString countText(std::size_t n) { return QStringLiteral("Количество треков: ") + QString::number(n); }

// A file: URI for raw path bytes, as a file manager writes it.
QByteArray fileUri(const std::string& path)
{
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
}

std::unique_ptr<QMimeData> uriList(const QList<QByteArray>& uris)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/uri-list"), uris.join("\r\n") + "\r\n");
    return data;
}

// Removes a folder with names Qt cannot spell, which QTemporaryDir would leave.
struct RemovedAtEnd {
    fs::path folder;
    ~RemovedAtEnd()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

struct DragOutcome {
    bool entered;
    bool moved;
    bool dropped;
    Qt::DropAction action;
};

// Drags data into the middle of the target, moves it, drops it, and lets
// what the drop set off run.
DragOutcome dragAndDrop(QWidget* target, const QMimeData& data, Qt::DropActions offered = kFileManagerActions,
                        Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at + QPoint(1, 1), offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at + QPoint(1, 1)), offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &drop);
    QCoreApplication::processEvents();
    return {enter.isAccepted(), move.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

class DroppingFiles : public ::testing::Test {
protected:
    std::size_t count() const { return w->form->TreeModel->tree().count(); }
    // The node's text as the bytes the file system is given.
    std::string pathOf(int row) const
    {
        const auto& model = *w->form->TreeModel;
        return text::fileSystemPath(model.tree().text(model.nodeAt(w->node(row))));
    }
    QWidget* viewport() const { return w->form->TreeView1->viewport(); }

    WorkDir work;
    FailureLog log;
    std::unique_ptr<ShownWindow> w;
};

TEST_F(DroppingFiles, FilesAndFoldersJoinTheTopLevelInOrderWithTheirExactBytes)
{
    AudioFixtures audio;
    const std::string wav = audio.make(AudioKind::Wav, 2300);
    const RemovedAtEnd drop{fs::path(audio.dir()) / "drop"};
    auto place = [&](const std::string& relative) {
        fs::create_directories((drop.folder / relative).parent_path());
        fs::copy_file(wav, drop.folder / relative);
        return (drop.folder / relative).string();
    };
    const std::string spaced = place("with spaces #1 100%.wav");
    const std::string latin1 = place("\xE9t\xE9 \xFF.wav"); // no valid UTF-8
    const std::string album = (drop.folder / "Album").string();
    const std::string intro = place("Album/CD 2/01 intro.wav");
    const std::string track2 = place("Album/Track 2.wav");
    const std::string track10 = place("Album/Track 10.wav");
    place("Album/cover.jpg");
    place("Album/CD 2/notes.txt");
    fs::create_directory_symlink("..", drop.folder / "Album/CD 2/back.wav");

    work.prepareResource("/old.mp3\n");
    w = std::make_unique<ShownWindow>();
    ASSERT_EQ(count(), 1u);
    EXPECT_TRUE(viewport()->acceptDrops()) << "a real drag finds the tree";

    // The spaced name as Qt itself writes it, the others by hand; Shift
    // proposes a move, which the tree turns into a copy.
    const auto data = uriList({QUrl::fromLocalFile(QString::fromStdString(spaced)).toEncoded(), fileUri(album),
                               fileUri(latin1)});
    const DragOutcome outcome = dragAndDrop(viewport(), *data, kFileManagerActions, Qt::ShiftModifier);
    EXPECT_TRUE(outcome.entered);
    EXPECT_TRUE(outcome.moved);
    EXPECT_TRUE(outcome.dropped);
    EXPECT_EQ(outcome.action, Qt::CopyAction) << "a move would have the file manager delete the files";

    ASSERT_TRUE(waitFor([&] { return count() == 6; })) << count();
    const std::string expected[] = {"/old.mp3", spaced, intro, track2, track10, latin1};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(pathOf(row), expected[row]) << row;
    EXPECT_EQ(w->node(1).data().toString(), QString::fromStdString(spaced));
    EXPECT_EQ(w->form->Label2->text(), countText(6));
    EXPECT_FALSE(w->form->TreeView1->selectedNode().isValid()) << "no dropped node is selected";
    EXPECT_FALSE(w->form->MediaPlayer1->isOpen()) << "nothing plays";
    EXPECT_EQ(fileBytes(kPlaylist), "/old.mp3\n") << "a drop is not saved";
    EXPECT_TRUE(log.failures.empty());

    // The node names the file exactly: the name in no character set plays.
    w->click(w->node(5));
    EXPECT_EQ(w->form->MediaPlayer1->FileName(), latin1);
    EXPECT_TRUE(w->playing());
    EXPECT_TRUE(log.failures.empty());
}

TEST_F(DroppingFiles, WhatIsNotALocalFileIsRefusedAndChangesNothing)
{
    work.prepareResource("/old.mp3\n");
    w = std::make_unique<ShownWindow>();
    const QByteArray local = fileUri(work.file("song.wav").toStdString());

    auto plainText = std::make_unique<QMimeData>();
    plainText->setText(QString::fromLatin1(local));
    auto remote = std::make_unique<QMimeData>();
    remote->setUrls({QUrl(QStringLiteral("http://example.com/song.mp3"))});
    // The tree's own nodes, as a drag started in it would carry them.
    std::unique_ptr<QMimeData> nodes(w->form->TreeModel->mimeData({w->node(0)}));
    const struct {
        const char* what;
        std::unique_ptr<QMimeData> data;
        Qt::DropActions offered;
    } rows[] = {
        {"plain text", std::move(plainText), kFileManagerActions},
        {"a remote URL", std::move(remote), kFileManagerActions},
        {"a local file with a remote URL", uriList({local, "https://example.com/b.mp3"}),
         kFileManagerActions},
        {"a file on another host", uriList({"file://example.com/song.wav"}),
         kFileManagerActions},
        {"a local file offered only as a move", uriList({local}), Qt::MoveAction},
        {"the tree's own nodes", std::move(nodes), Qt::MoveAction | Qt::CopyAction},
    };
    for (const auto& row : rows) {
        const DragOutcome outcome = dragAndDrop(viewport(), *row.data, row.offered);
        EXPECT_FALSE(outcome.entered) << row.what;
        EXPECT_FALSE(outcome.moved) << row.what << ": the cursor shows it cannot be dropped";
        EXPECT_FALSE(outcome.dropped) << row.what;
        QCoreApplication::processEvents();
        EXPECT_EQ(count(), 1u) << row.what;
    }
    EXPECT_EQ(w->form->Label2->text(), countText(1));
    EXPECT_FALSE(w->form->TreeView1->dragEnabled()) << "nodes cannot be dragged";
    EXPECT_TRUE(log.failures.empty());
}

TEST_F(DroppingFiles, TenThousandFilesArriveInOneInsertion)
{
    work.prepareResource("/old.mp3\n");
    w = std::make_unique<ShownWindow>();
    QList<QByteArray> uris;
    for (int i = 0; i < 10000; ++i)
        uris.append(fileUri("/music/Track " + std::to_string(i) + ".mp3"));
    const auto data = uriList(uris);
    QSignalSpy inserted(w->form->TreeModel, &QAbstractItemModel::rowsInserted);

    EXPECT_TRUE(dragAndDrop(viewport(), *data).dropped);
    ASSERT_TRUE(waitFor([&] { return count() == 10001; })) << count();
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 10000);
    EXPECT_EQ(pathOf(10000), "/music/Track 9999.mp3");
    EXPECT_EQ(w->form->Label2->text(), countText(10001));
}

} // namespace
