// A playlist nested a hundred thousand levels deep in the real window, driven
// by real key and mouse events: expanding everything, moving to either end,
// deleting and closing all work, and the view stops at its deepest shown
// level while the tree keeps every node.

#include "form1.h"
#include "window_fixture.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using sollumo::playlist::kNoNode;
using sollumo::playlist::NodeId;
using sollumo::test::FailureLog;
using sollumo::test::WorkDir;
using sollumo::ui::PlaylistModel;

constexpr int kDepth = 100000;
constexpr int kShown = PlaylistModel::kShownLevels;

class DeepTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.prepareResource("");
        form = std::make_unique<TForm1>();
        tree = form->TreeView1;
        model = form->TreeModel;
        // Built in memory: as a file it would hold kDepth * kDepth / 2 TABs
        // (5 GB). No track file exists, so no selection gets as far as
        // writing the playlist; only a deletion writes what is left.
        {
            PlaylistModel::ResetScope reset(*model);
            NodeId up = kNoNode;
            for (int level = 0; level < kDepth; ++level)
                up = model->tree().append(up, sollumo::text::ProgramTextView::adopt("/deep/" + std::to_string(level) + ".mp3"));
        }
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ASSERT_TRUE(tree->hasFocus());
    }

    // Level of the selected node in the playlist, -1 with nothing selected.
    int selectedLevel() const
    {
        const QModelIndex selected = tree->selectedNode();
        return selected.isValid() ? model->tree().level(model->nodeAt(selected)) : -1;
    }

    void key(Qt::Key k) { QTest::keyClick(tree, k); }

    // Press, release, double click, release: what a mouse sends.
    void doubleClick(const QModelIndex& index)
    {
        // Selecting scrolls the view back to its left edge; a deep row starts
        // far to the right of it, so scroll there first as a user would.
        QScrollBar* across = tree->horizontalScrollBar();
        across->setValue(across->value() + tree->visualRect(index).left() - tree->indentation());
        const QRect row = tree->visualRect(index);
        const QPoint at(row.left() + 8, row.center().y());
        ASSERT_TRUE(tree->viewport()->rect().contains(at));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    }

    // Each selection fails to open its missing track; nothing else may fail.
    void expectOnlyOpenFailures() const
    {
        EXPECT_FALSE(log.failures.empty());
        for (const auto& f : log.failures)
            EXPECT_EQ(f.className, "EMCIDeviceError") << f.message.toStdString();
    }

    WorkDir dir;
    FailureLog log;
    std::unique_ptr<TForm1> form;
    sollumo::ui::TreeView* tree = nullptr;
    PlaylistModel* model = nullptr;
};

TEST_F(DeepTree, ExpandAllThenEndHomeArrowsDeleteAndClose)
{
    key(Qt::Key_Down); // selects the top node, which the focus made current
    ASSERT_EQ(selectedLevel(), 0);
    key(Qt::Key_Asterisk);
    tree->viewport()->repaint(); // lays the expanded branch out and paints it

    // The whole shown branch is open; its deepest node shows no children.
    key(Qt::Key_End);
    ASSERT_EQ(selectedLevel(), kShown - 1);
    const QModelIndex deepest = tree->selectedNode();
    EXPECT_TRUE(tree->isExpanded(deepest.parent()));
    EXPECT_FALSE(model->hasChildren(deepest));
    EXPECT_EQ(model->tree().childCount(model->nodeAt(deepest)), 1) << "the tree keeps the deeper levels";
    EXPECT_TRUE(tree->visualRect(deepest).isValid());

    // Expanding further from the deepest shown node changes nothing.
    for (const Qt::Key k : {Qt::Key_Right, Qt::Key_Plus, Qt::Key_Asterisk}) {
        key(k);
        EXPECT_EQ(selectedLevel(), kShown - 1);
        EXPECT_FALSE(model->hasChildren(tree->selectedNode()));
    }
    // A node appended there is kept in the tree but not shown either.
    EXPECT_FALSE(model->appendNode(deepest, "/appended.mp3").isValid());
    EXPECT_EQ(model->tree().childCount(model->nodeAt(deepest)), 2);
    EXPECT_EQ(model->rowCount(deepest), 0);

    key(Qt::Key_Up);
    EXPECT_EQ(selectedLevel(), kShown - 2);
    key(Qt::Key_Down);
    EXPECT_EQ(selectedLevel(), kShown - 1);
    key(Qt::Key_PageUp);
    EXPECT_LT(selectedLevel(), kShown - 1);
    key(Qt::Key_Home);
    EXPECT_EQ(selectedLevel(), 0);
    key(Qt::Key_Down);
    EXPECT_EQ(selectedLevel(), 1);
    key(Qt::Key_End);
    EXPECT_EQ(selectedLevel(), kShown - 1);
    tree->viewport()->repaint();

    // Deleting the deepest shown node takes the hidden levels below it along.
    QTest::mouseClick(form->SpeedButton6, Qt::LeftButton);
    form->Playlist->finish(); // the save runs off the window's thread
    EXPECT_EQ(model->tree().count(), std::size_t(kShown - 1));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Количество треков: ") + QString::number(kShown - 1));
    QFile written(dir.file("Resource/Playlist/Playlist.txt"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().count("\r\n"), kShown - 1);
    key(Qt::Key_Down); // selects the node made current in its place
    EXPECT_EQ(selectedLevel(), kShown - 2);
    key(Qt::Key_Left);
    key(Qt::Key_Home);
    EXPECT_EQ(selectedLevel(), 0);
    key(Qt::Key_Minus);
    EXPECT_FALSE(tree->isExpanded(tree->selectedNode()));
    key(Qt::Key_Plus);
    EXPECT_TRUE(tree->isExpanded(tree->selectedNode()));
    tree->viewport()->repaint();

    expectOnlyOpenFailures();
    EXPECT_TRUE(form->close());
    form.reset();
}

TEST_F(DeepTree, ClicksAndArrowKeysOpenOneLevelAtATime)
{
    // Right opens one level at a time, a click on the expand arrow and a
    // double click do the same.
    key(Qt::Key_Down);
    ASSERT_EQ(selectedLevel(), 0);
    key(Qt::Key_Right);
    key(Qt::Key_Right); // onto the child
    ASSERT_EQ(selectedLevel(), 1);

    const QModelIndex second = tree->selectedNode();
    const QRect row = tree->visualRect(second);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(row.left() - tree->indentation() / 2, row.center().y()));
    EXPECT_TRUE(tree->isExpanded(second));

    const QModelIndex third = model->index(0, 0, second);
    doubleClick(third);
    EXPECT_TRUE(tree->isExpanded(third));
    ASSERT_EQ(tree->selectedNode(), third);

    // Expand all from here; a double click on the deepest shown node opens
    // nothing further.
    key(Qt::Key_Asterisk);
    key(Qt::Key_End);
    const QModelIndex deepest = tree->selectedNode();
    ASSERT_EQ(selectedLevel(), kShown - 1);
    key(Qt::Key_Up);
    doubleClick(deepest);
    EXPECT_EQ(tree->selectedNode(), deepest);
    EXPECT_EQ(model->rowCount(deepest), 0);
    key(Qt::Key_Home);
    EXPECT_EQ(selectedLevel(), 0);
    tree->viewport()->repaint();
    expectOnlyOpenFailures();
}

} // namespace
