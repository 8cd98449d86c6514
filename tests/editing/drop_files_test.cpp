// Files dragged from a file manager onto the playlist tree of the real
// window: real drag-enter, drag-move and drop events carrying a
// `text/uri-list`, delivered to the tree's viewport.

#include "audio_fixtures.h"
#include "text_codec.h"
#include "window_harness.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <QElapsedTimer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

using namespace sollumo;
using namespace sollumo::test;
namespace fs = std::filesystem;

namespace {

// Relative, so it is looked up from the current directory at the moment the file is read.
const QString kPlaylist = QStringLiteral("Resource/Playlist/Playlist.txt");
constexpr Qt::DropActions kFileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
    // array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString countText(std::size_t n) { return QStringLiteral("Количество треков: ") + QString::number(n); }

// A file: URI for raw path bytes, as a file manager writes it.
QByteArray fileUri(const std::string& path)
{
    // Slashes stay as they are and other reserved or non-ASCII bytes are escaped one by one: "/a
    // b#" becomes "/a%20b%23" and the byte E9 becomes "%E9". No character set is involved, so
    // names that are not valid UTF-8 survive. The path must be absolute: its leading slash ends
    // the empty host part.
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
}

std::unique_ptr<QMimeData> uriList(const QList<QByteArray>& uris)
{
    auto data = std::make_unique<QMimeData>();
    // join puts CRLF between the lines; the last line needs its own.
    data->setData(QStringLiteral("text/uri-list"), uris.join("\r\n") + "\r\n");
    return data;
}

// Removes a folder with names Qt cannot spell, which QTemporaryDir would leave.
struct RemovedAtEnd {
    fs::path folder;
    ~RemovedAtEnd()
    {
        std::error_code ignored;
        // The error_code form does not throw on a file system error, which in a destructor would
        // end the program. A symbolic link is removed itself and not followed, so a link back to a
        // parent folder does no harm.
        fs::remove_all(folder, ignored);
    }
};

// What the target answered to the three events; the action is the one left in the drop event,
// which a file manager would act on.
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
    // sendEvent returns once the target has handled the event, so the events can live on the stack
    // and be read afterwards. The move and the drop are sent even if the enter was refused, which
    // a real drag would not do: each handler has to refuse by itself.
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at + QPoint(1, 1), offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at + QPoint(1, 1)), offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &drop);
    // This does not wait for a walk that is still running, so tests that expect new nodes go on to
    // wait for the count.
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
        // Takes a top-level row. Going through fileSystemPath instead of the displayed QString
        // keeps bytes such as E9 or FF that are not valid UTF-8.
        return text::fileSystemPath(model.tree().text(model.nodeAt(w->node(row))));
    }
    QWidget* viewport() const { return w->form->TreeView1->viewport(); }

    WorkDir work;
    FailureLog log;
    // Built by the tests after prepareResource, because the window reads the playlist as it
    // starts. Declared last, so it is destroyed before the log and the work folder.
    std::unique_ptr<ShownWindow> w;
};

TEST_F(DroppingFiles, FilesAndFoldersJoinTheTopLevelInOrderWithTheirExactBytes)
{
    AudioFixtures audio;
    const std::string wav = audio.make(AudioKind::Wav, 2300);
    // Declared after audio, so this folder is gone before the fixture that holds its parent is
    // destroyed.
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
    // These two do not end in a sound file's extension and must not become nodes.
    place("Album/cover.jpg");
    place("Album/CD 2/notes.txt");
    // The link leads from "CD 2" back to Album and has a track's extension: a walk that followed
    // it would go round in circles, and one that went by the name alone would add it.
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

    // 6 is the old node, the spaced file, three tracks from Album and the Latin-1 file. The order
    // is that of the URI list, with the folder replaced in place by its tracks; "Track 2" comes
    // before "Track 10", which a plain byte comparison would reverse.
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
    // The same URI that is a valid drop as text/uri-list: here it is offered as text, so the
    // format decides and not the content.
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
        // Another round of events, so that a node added late by a refused drop would show in the
        // count.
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
    // Must be attached before the drop, or the insertion would be missed.
    QSignalSpy inserted(w->form->TreeModel, &QAbstractItemModel::rowsInserted);

    EXPECT_TRUE(dragAndDrop(viewport(), *data).dropped);
    ASSERT_TRUE(waitFor([&] { return count() == 10001; })) << count();
    ASSERT_EQ(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row: "/old.mp3" holds row 0, so
    // 10000 files fill rows 1 to 10000.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 10000);
    EXPECT_EQ(pathOf(10000), "/music/Track 9999.mp3");
    EXPECT_EQ(w->form->Label2->text(), countText(10001));
}

// The playlist stores one name a line, with leading TABs for the level: a line break would split a
// name in two and a leading TAB would move it to another level.
const QString kWhyNotHeld =
    QStringLiteral("Файл плейлиста не может хранить имя с переводом строки или с пробелом либо табуляцией в начале.");

// The tree as "level:text" lines, texts as the file system is given them.
std::string treeDump(const ui::PlaylistModel& model)
{
    std::string out;
    // Pre-order puts a parent before its children, so the order of the lines and their levels
    // together give the shape of the tree.
    model.tree().forEachPreOrder([&](playlist::NodeId node, int level) {
        out += std::to_string(level) + ':' + text::fileSystemPath(model.tree().text(node)) + '\n';
    });
    return out;
}

TEST_F(DroppingFiles, NamesThePlaylistCannotHoldArePassedOverWithOneMessageAndTheRestartReadsWhatWasSaved)
{
    const RemovedAtEnd drop{fs::path(work.path().toStdString()) / "drop"};
    // "c.wav" is a good name in a folder with a bad one: the node holds the whole path, so it is
    // refused too. With the two bad file names here and the pasted one below, that makes the 4 in
    // the message.
    for (const char* name : {"new\nline.wav", "carriage\rreturn.wav", "a.wav", "b.wav", "sub\nfolder/c.wav"}) {
        fs::create_directories((drop.folder / name).parent_path());
        std::ofstream(drop.folder / name) << "x";
    }
    // Lies beside the dropped folder and is listed by itself, so a name given directly is checked
    // as well as one found by the walk.
    const std::string pasted = (drop.folder.parent_path() / "by name\r\n.ogg").string();
    std::ofstream(pasted) << "x";
    work.prepareResource("/old.mp3\r\n\t/child.mp3\r\n");
    w = std::make_unique<ShownWindow>();

    DialogAnswer answer;
    // Set up before the drop, since the message is modal and may already open while dragAndDrop
    // processes events.
    answerNextDialog(answer);
    EXPECT_TRUE(dragAndDrop(viewport(), *uriList({fileUri(drop.folder.string()), fileUri(pasted)})).dropped);
    ASSERT_TRUE(waitFor([&] { return answer.seen == 1; }));
    EXPECT_EQ(answer.text, QStringLiteral("Не добавлено треков: 4. ") + kWhyNotHeld);
    const std::string folder = drop.folder.string();
    // The dropped files stand at level 0 although the node before them is a child at level 1.
    EXPECT_EQ(treeDump(*w->form->TreeModel),
              "0:/old.mp3\n1:/child.mp3\n0:" + folder + "/a.wav\n0:" + folder + "/b.wav\n");
    EXPECT_EQ(w->form->Label2->text(), countText(4));
    QTest::qWait(100);
    EXPECT_EQ(answer.seen, 1) << "one message for the whole drop";

    // A deletion writes the playlist; the next start reads the same tree.
    w->click(w->node(1));
    // a.wav holds just "x" and is no sound, so whatever the click reported is dropped before the
    // deletion is checked.
    log.failures.clear();
    w->press(w->form->SpeedButton6);
    const std::string saved = treeDump(*w->form->TreeModel);
    EXPECT_EQ(saved, "0:/old.mp3\n1:/child.mp3\n0:" + folder + "/b.wav\n");
    // The old window has to go first: assigning directly would build the new one while the old
    // still exists.
    w.reset();
    w = std::make_unique<ShownWindow>();
    EXPECT_EQ(treeDump(*w->form->TreeModel), saved);
    EXPECT_EQ(w->form->Label2->text(), countText(3));
    EXPECT_TRUE(log.failures.empty());
}

TEST_F(DroppingFiles, EscapeCancelsALongWalkWhileTheWindowPlaysOn)
{
    AudioFixtures audio;
    const std::string wav = audio.make(AudioKind::Wav, 4000);
    work.prepareResource(QByteArray::fromStdString(wav + "\n"));
    w = std::make_unique<ShownWindow>();
    w->click(w->node(0));
    ASSERT_TRUE(w->playing());

    // A walk as slow as a network mount: it finds 7 tracks, then waits to be
    // cancelled (and would add a track if it were not).
    std::atomic<bool> sawCancel = false;
    w->form->DropWalk1->setWalk([&sawCancel](const std::vector<std::string>&, adding::WalkControl* control) {
        control->addTracks(7);
        // The limit of 2000 steps of 5 ms ends the walk after some 10 seconds even if no cancel
        // comes.
        for (int k = 0; k < 2000 && !control->cancelled(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawCancel = control->cancelled();
        return adding::DropContents{{"/never.wav"}, 0};
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(dragAndDrop(viewport(), *uriList({fileUri(work.path().toStdString())})).dropped);
    const int startedAt = w->form->ProgressBar1->Position();

    ui::DropProgress* progress = w->form->DropProgress1;
    ASSERT_TRUE(waitFor([&] { return progress->isVisible(); }));
    // The clock started before the drop, so a slow machine can only make this time longer and
    // never fails the check.
    EXPECT_GE(clock.elapsed(), 450) << "a short walk shows nothing";
    ASSERT_TRUE(waitFor([&] { return progress->findChild<QLabel*>("Found")->text() == "Найдено треков: 7"; }));
    EXPECT_EQ(QApplication::activeModalWidget(), progress);
    EXPECT_TRUE(waitFor([&] { return w->form->ProgressBar1->Position() > startedAt + 300; }))
        << "the window ticks on during the walk";

    QTest::keyClick(progress, Qt::Key_Escape);
    // Checked right after the key, without waiting: cancelling does not block until the walk has
    // noticed, which may take it one more sleep.
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(w->form->DropWalk1->busy());
    // The wait also keeps sawCancel alive until the walk has written it; the walk holds a
    // reference to this local, and the window outlives the test body.
    EXPECT_TRUE(waitFor([&] { return sawCancel.load(); }));
    // Gives the result of the cancelled walk time to arrive; it must be thrown away, so
    // "/never.wav" does not appear.
    QTest::qWait(100);
    EXPECT_EQ(count(), 1u) << "nothing of a cancelled walk is added";
    EXPECT_EQ(w->form->Label2->text(), countText(1));
    EXPECT_TRUE(w->playing());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(log.failures.empty());
}

} // namespace
