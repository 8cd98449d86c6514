// Editing the playlist through the real window: the add button with the real
// file-open dialog, the delete button, editing a node's text in place.

#include "audio_fixtures.h"
#include "file_dialog_driver.h"
#include "program_title.h"
#include "text_codec.h"
#include "window_harness.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <clocale>

using namespace sollumo;
using namespace sollumo::test;

namespace {

const QString kPlaylist = QStringLiteral("Resource/Playlist/Playlist.txt");

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Answers the file-open dialog once it is up: types a name relative to the
// folder it shows and presses Return, or presses Escape when name is empty.
void answerFileDialog(const QString& name, QString* offered = nullptr)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, name, offered] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        if (offered)
            *offered = fileNameEdit(dialog)->text();
        if (name.isEmpty())
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            typeAndConfirm(dialog, name);
        // A dialog the keys did not close would hang the test: give up on it.
        QTimer::singleShot(10000, dialog, [dialog] {
            ADD_FAILURE() << "the file dialog stayed open";
            dialog->reject();
        });
    });
    poll->start();
}

QString countText(int n) { return QStringLiteral("Количество треков: ") + QString::number(n); }

class EditingWindow : public ::testing::Test {
protected:
    WorkDir work;
    FailureLog log;
};

TEST_F(EditingWindow, AddingAppendsTheChosenPathAtTheTopLevelUnselected)
{
    work.prepareResource("");
    ShownWindow w;
    EXPECT_EQ(w.form->Label2->text(), countText(0));
    const QString folder = QDir::currentPath();

    answerFileDialog("song.mp3");
    w.press(w.form->SpeedButton7);
    ASSERT_EQ(w.form->TreeModel->tree().count(), 1u);
    EXPECT_EQ(w.node(0).data().toString(), work.file("song.mp3"));
    EXPECT_EQ(w.form->Label2->text(), countText(1));
    EXPECT_FALSE(w.form->TreeView1->selectedNode().isValid()) << "the new node is not selected";
    EXPECT_FALSE(w.form->MediaPlayer1->isOpen()) << "nothing plays";
    EXPECT_EQ(QDir::currentPath(), folder) << "the current directory never moves";

    // The dialog offers the last choice again; the same file twice gives two nodes.
    QString offered;
    answerFileDialog("song.mp3", &offered);
    w.press(w.form->SpeedButton7);
    EXPECT_EQ(offered, "song.mp3");
    ASSERT_EQ(w.form->TreeModel->tree().count(), 2u);
    EXPECT_EQ(w.node(1).data().toString(), work.file("song.mp3"));
    EXPECT_EQ(w.form->Label2->text(), countText(2));

    EXPECT_EQ(fileBytes(kPlaylist), "") << "adding never writes the playlist";
    EXPECT_TRUE(log.failures.empty());
}

TEST_F(EditingWindow, AnAddedTrackNamesTheBytesOfTheFileTheDialogShowed)
{
    // Qt names files in UTF-8 whatever the locale, so in a CP1251 locale the
    // file listed as "Жук" has the bytes D0 96 D1 83 D0 BA: the node must
    // name those, not the CP1251 spelling of the letters shown (C6 F3 EA).
    // '#' and '%' travel percent-encoded in the dialog's URL.
    const std::string name = "\xD0\x96\xD1\x83\xD0\xBA #1 100%.mp3";
    work.prepareResource("");
    QFile(QString::fromStdString(name)).open(QIODevice::WriteOnly);
    const std::string folder = QFile::encodeName(QDir::currentPath()).toStdString();
    struct Cp1251 {
        const std::string previous = std::setlocale(LC_CTYPE, nullptr);
        const QByteArray locales = qgetenv("LOCPATH");
        Cp1251() { qputenv("LOCPATH", SOLLUMO_TEST_LOCALES); }
        ~Cp1251()
        {
            std::setlocale(LC_CTYPE, previous.c_str());
            qputenv("LOCPATH", locales);
        }
    } locale;
    {
        ShownWindow w; // sets the locale from the environment: switch after
        ASSERT_NE(std::setlocale(LC_CTYPE, "ru_RU.CP1251"), nullptr) << "locale missing (made by playlist_locales)";
        answerFileDialog(QString::fromStdString(name));
        w.press(w.form->SpeedButton7);
        ASSERT_EQ(w.form->TreeModel->tree().count(), 1u);
        const auto& model = *w.form->TreeModel;
        EXPECT_EQ(text::fileSystemPath(model.tree().text(model.nodeAt(w.node(0)))), folder + "/" + name);
    }
    EXPECT_TRUE(log.failures.empty());
}

TEST_F(EditingWindow, CancellingShowsTheApologyAndChangesNothing)
{
    work.prepareResource("a.mp3\n");
    ShownWindow w;
    DialogAnswer answer;
    answerFileDialog(QString());
    // The information dialog comes once the file dialog has closed.
    QTimer::singleShot(200, [&] { answerNextDialog(answer); });
    w.press(w.form->SpeedButton7);
    EXPECT_EQ(answer.seen, 1);
    EXPECT_EQ(answer.text, "Извините но штото пошло не так");
    EXPECT_EQ(answer.caption, Title());
    EXPECT_EQ(w.form->TreeModel->tree().count(), 1u);
    EXPECT_EQ(w.form->Label2->text(), countText(1));
    EXPECT_EQ(fileBytes(kPlaylist), "a.mp3\n");
}

TEST_F(EditingWindow, DeletingRemovesTheNodeWithItsChildrenAndWritesThePlaylist)
{
    work.prepareResource("a\n\tb\n\t\tc\nd\n");
    ShownWindow w;
    EXPECT_EQ(w.form->Label2->text(), countText(4));

    // Nothing selected: nothing happens.
    w.press(w.form->SpeedButton6);
    EXPECT_EQ(w.form->TreeModel->tree().count(), 4u);
    EXPECT_EQ(fileBytes(kPlaylist), "a\n\tb\n\t\tc\nd\n");

    w.click(w.node(0)); // selecting plays it (and fails: "a" is no file), then delete
    log.failures.clear();
    w.press(w.form->SpeedButton6);
    w.saved();
    EXPECT_EQ(w.form->TreeModel->tree().count(), 1u);
    EXPECT_EQ(w.form->Label2->text(), countText(1));
    EXPECT_EQ(fileBytes(kPlaylist), "\xEF\xBB\xBF" "d\r\n");
    EXPECT_TRUE(log.failures.empty()) << "the neighbour was not opened";
    EXPECT_FALSE(w.form->TreeView1->selectedNode().isValid());

    w.click(w.node(0));
    log.failures.clear();
    w.press(w.form->SpeedButton6);
    w.saved();
    EXPECT_EQ(w.form->Label2->text(), countText(0));
    EXPECT_EQ(fileBytes(kPlaylist), "") << "an empty playlist is a zero-byte file";
}

// A playlist read only in part, in a folder where its backup cannot stand (a
// folder holds the name): the first save keeps the file as it was in the
// user's state folder and tells where, in the information dialog.
TEST_F(EditingWindow, ABackupThatCannotStandBesideThePlaylistIsKeptInTheStateFolderAndTold)
{
    work.prepareResource("a\n\t\t\tlost\nd\n");
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("Resource/Playlist/Playlist.txt.bak")));
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", work.file(QStringLiteral("state")).toLocal8Bit());
    {
        ShownWindow w;
        EXPECT_EQ(w.form->TreeModel->tree().count(), 1u) << "read up to the bad line";
        w.click(w.node(0)); // "a" is no file: nothing plays and nothing is saved
        log.failures.clear();
        DialogAnswer answer;
        QTimer::singleShot(200, [&] { answerNextDialog(answer); });
        w.press(w.form->SpeedButton6);
        w.saved();
        const QStringList kept = QDir(work.file(QStringLiteral("state/sollumo"))).entryList(QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(fileBytes(work.file(QStringLiteral("state/sollumo/")) + kept[0]), "a\n\t\t\tlost\nd\n");
        EXPECT_EQ(answer.seen, 1);
        EXPECT_EQ(answer.caption, Title());
        EXPECT_EQ(answer.text, QStringLiteral("The playlist was not read to its end. The file as it was could not be "
                                              "kept beside it and is kept as \"%1\".")
                                   .arg(work.file(QStringLiteral("state/sollumo/")) + kept[0]));
        EXPECT_EQ(fileBytes(kPlaylist), "");
        EXPECT_TRUE(log.failures.empty());
    }
    if (oldState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", oldState);
}

TEST_F(EditingWindow, DeletingThePlayingNodeLetsItPlayOnAndStartsNothingElse)
{
    AudioFixtures audio;
    const std::string a = audio.make(AudioKind::Wav, 4000);
    const std::string b = audio.make(AudioKind::Flac, 4000);
    work.prepareResource(QByteArray::fromStdString(a + "\n" + b + "\n"));
    ShownWindow w;
    w.click(w.node(0));
    ASSERT_TRUE(w.playing());
    w.press(w.form->SpeedButton6);
    EXPECT_TRUE(w.playing());
    EXPECT_EQ(w.form->MediaPlayer1->FileName(), a) << "no other track started";
    EXPECT_FALSE(w.form->TreeView1->selectedNode().isValid());
    EXPECT_EQ(w.form->TreeModel->tree().count(), 1u);
    // The transport buttons still act on the playing track.
    w.press(w.form->SpeedButton2);
    EXPECT_EQ(w.form->MediaPlayer1->Mode(), media::Mode::Paused);
    EXPECT_TRUE(log.failures.empty());
}

TEST_F(EditingWindow, AnEditInPlaceIsThePathOpenedNext)
{
    AudioFixtures audio;
    const std::string a = audio.make(AudioKind::Wav, 3000);
    const std::string b = audio.make(AudioKind::OggVorbis, 3000);
    work.prepareResource(QByteArray::fromStdString(a + "\nother\n"));
    ShownWindow w;
    w.click(w.node(0));
    ASSERT_EQ(w.form->MediaPlayer1->FileName(), a);

    QTest::keyClick(w.form->TreeView1, Qt::Key_F2);
    QPointer<QLineEdit> editor = w.form->TreeView1->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromStdString(b));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); })); // the commit is queued
    EXPECT_EQ(w.node(0).data().toString(), QString::fromStdString(b));
    EXPECT_EQ(w.form->MediaPlayer1->FileName(), a) << "the open track stays";
    EXPECT_EQ(w.form->Label2->text(), countText(2));

    log.failures.clear();
    w.click(w.node(1)); // "other" is no file: reported
    w.click(w.node(0));
    EXPECT_EQ(w.form->MediaPlayer1->FileName(), b);
    EXPECT_TRUE(w.playing());
}

const QString kWhyNotHeld =
    QStringLiteral("Файл плейлиста не может хранить имя с переводом строки или с пробелом либо табуляцией в начале.");

// Opens the editor on the node (F2) and waits until it has the focus. The
// window is active again first, as a window manager makes it once a dialog
// over it has closed. A click on the node that is already current would
// start the view's own delayed edit as well.
QLineEdit* startEditing(ShownWindow& w, const QModelIndex& node)
{
    QApplication::setActiveWindow(w.form.get());
    w.form->TreeView1->setFocus();
    if (w.form->TreeView1->currentIndex() != node)
        w.click(node);
    QTest::keyClick(w.form->TreeView1, Qt::Key_F2);
    auto* editor = w.form->TreeView1->findChild<QLineEdit*>();
    if (editor)
        static_cast<void>(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    return editor;
}

TEST_F(EditingWindow, AnEditThePlaylistCannotHoldIsRefusedAndTheRestartReadsWhatWasSaved)
{
    AudioFixtures audio;
    const QByteArray a = QByteArray::fromStdString(audio.make(AudioKind::Wav, 2300));
    work.prepareResource(a + "\r\n\t/b.mp3\r\n/c.mp3\r\n");
    auto w = std::make_unique<ShownWindow>();
    const struct {
        const char* what;
        QString pasted;
    } refused[] = {
        {"a pasted line break", QStringLiteral("/pasted\nname.wav")},
        {"a pasted carriage return", QStringLiteral("/pasted\rname.wav")},
        {"a leading space", QStringLiteral(" /spaced.wav")},
        {"a leading TAB", QStringLiteral("\t/tabbed.wav")},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.what);
        QPointer<QLineEdit> editor = startEditing(*w, w->node(0, w->node(0)));
        ASSERT_NE(editor, nullptr);
        QGuiApplication::clipboard()->setText(row.pasted);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(editor->text(), row.pasted) << "the editor takes the text as pasted";
        DialogAnswer answer;
        answerNextDialog(answer);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return answer.seen == 1; }));
        EXPECT_EQ(answer.text, QStringLiteral("Имя не изменено. ") + kWhyNotHeld);
        EXPECT_TRUE(waitFor([&] { return editor.isNull() && !QApplication::activeModalWidget(); }));
        EXPECT_EQ(w->node(0, w->node(0)).data().toString(), "/b.mp3") << "the node keeps its text";
    }
    // A name the file can hold is taken as before, blanks inside and at the end.
    QPointer<QLineEdit> editor = startEditing(*w, w->node(1));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "/new name.wav ");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return editor.isNull(); }));
    EXPECT_EQ(w->node(1).data().toString(), "/new name.wav ");

    w->click(w->node(0)); // a selection that plays writes the playlist
    ASSERT_TRUE(w->playing());
    w->saved();
    EXPECT_EQ(fileBytes(kPlaylist), "\xEF\xBB\xBF" + a + "\r\n\t/b.mp3\r\n/new name.wav \r\n");
    w.reset();
    ShownWindow restarted;
    ASSERT_EQ(restarted.form->TreeModel->tree().count(), 3u);
    EXPECT_EQ(restarted.node(0).data().toString(), QString::fromUtf8(a));
    EXPECT_EQ(restarted.node(0, restarted.node(0)).data().toString(), "/b.mp3");
    EXPECT_EQ(restarted.node(1).data().toString(), "/new name.wav ");
}

TEST_F(EditingWindow, AChosenFileThePlaylistCannotHoldIsRefused)
{
    work.prepareResource("");
    ShownWindow w;
    // Pasted into the dialog's name field, as a user can.
    QGuiApplication::clipboard()->setText(QStringLiteral("new\nline.wav"));
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        QLineEdit* edit = fileNameEdit(dialog);
        static_cast<void>(QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Return);
        if (dialog->isVisible())
            QTest::keyClick(edit, Qt::Key_Return);
    });
    poll->start();
    DialogAnswer answer;
    QTimer::singleShot(200, [&] { answerNextDialog(answer); });
    w.press(w.form->SpeedButton7);
    EXPECT_EQ(answer.seen, 1);
    EXPECT_EQ(answer.text, QStringLiteral("Трек не добавлен. ") + kWhyNotHeld);
    EXPECT_EQ(w.form->TreeModel->tree().count(), 0u);
    EXPECT_EQ(w.form->Label2->text(), countText(0));
}

} // namespace
