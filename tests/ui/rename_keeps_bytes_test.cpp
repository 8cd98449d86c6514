// Renaming in place, through the real editor (F2, typing, Enter), of a node
// whose name holds a byte the character set cannot decode: shown as U+FFFD,
// kept byte for byte when the edit leaves the shown text as it was, and
// replaced by what was typed otherwise. The next write of the playlist file
// (a deletion) shows which bytes the node holds.

#include "form1.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using sollumo::test::FailureLog;
using sollumo::test::WorkDir;

// "/müsic.mp3" in Latin-1, read under a UTF-8 locale.
const QByteArray kLatin1Name = "/m\xFCsic.mp3";

QByteArray readPlaylist(const WorkDir& dir)
{
    QFile f(dir.file("Resource/Playlist/Playlist.txt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct RenameCase {
    const char* name;
    std::function<void(QLineEdit*)> edit;
    QByteArray written; // the renamed node's line in the next write
};

TEST(RenameInPlace, KeepsUndecodableBytesUnlessTheShownTextChanges)
{
    ASSERT_EQ(QString::fromLocal8Bit(kLatin1Name), QStringLiteral("/m\uFFFDsic.mp3")) << "needs a UTF-8 locale";
    const RenameCase cases[] = {
        {"Enter at once", [](QLineEdit*) {}, kLatin1Name},
        {"a letter typed and taken back",
         [](QLineEdit* e) {
             QTest::keyClick(e, Qt::Key_End);
             QTest::keyClicks(e, "x");
             QTest::keyClick(e, Qt::Key_Backspace);
         },
         kLatin1Name},
        {"text appended",
         [](QLineEdit* e) {
             QTest::keyClick(e, Qt::Key_End);
             QTest::keyClicks(e, "2");
         },
         "/m\xEF\xBF\xBDsic.mp32"},
        {"all typed anew",
         [](QLineEdit* e) {
             QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(e, "/new.ogg");
         },
         "/new.ogg"},
    };
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        dir.prepareResource("/a.mp3\r\n" + kLatin1Name + "\r\n");
        FailureLog log;
        TForm1 form;
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        auto* tree = form.TreeView1;
        const QModelIndex node = form.TreeModel->index(1, 0);
        EXPECT_EQ(node.data().toString(), QStringLiteral("/m\uFFFDsic.mp3"));

        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(node).center());
        QTest::keyClick(tree, Qt::Key_F2);
        QPointer<QLineEdit> editor = tree->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
        EXPECT_EQ(editor->text(), QStringLiteral("/m\uFFFDsic.mp3"));
        c.edit(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); })); // the commit is queued
        // Deleting the other node writes the file.
        QTest::keyClick(tree, Qt::Key_Up);
        ASSERT_EQ(tree->selectedNode(), form.TreeModel->index(0, 0));
        QTest::mouseClick(form.SpeedButton6, Qt::LeftButton);
        form.Playlist->finish(); // the save runs off the window's thread

        // Under a UTF-8 locale the file is written with the UTF-8 preamble.
        EXPECT_EQ(readPlaylist(dir), "\xEF\xBB\xBF" + c.written + "\r\n");
        // Both selections opened their track; neither file exists.
        EXPECT_EQ(log.failures.size(), 2u);
        for (const auto& f : log.failures)
            EXPECT_EQ(f.className, "EMCIDeviceError") << f.message.toStdString();
    }
}

} // namespace
