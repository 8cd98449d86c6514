// The playlist tree in the real window, driven by real key and mouse events:
// focus arriving selects nothing, a selection is reported once per newly
// selected node, in-place editing changes the node's text, and the selection
// shows only while the tree has the focus.

#include "form1.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using sollumo::test::FailureLog;
using sollumo::test::WorkDir;

class TreeView1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.prepareResource("/a.mp3\r\n/b.mp3\r\n\t/b/child.mp3\r\n/c.mp3\r\n");
        form = std::make_unique<TForm1>();
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        tree = form->TreeView1;
        model = form->TreeModel;
    }

    QPoint centreOf(int row) const { return tree->visualRect(model->index(row, 0)).center(); }
    QString selectedText() const { return tree->selectedNode().data().toString(); }

    WorkDir dir;
    FailureLog log;
    std::unique_ptr<TForm1> form;
    sollumo::ui::TreeView* tree = nullptr;
    sollumo::ui::PlaylistModel* model = nullptr;
};

TEST_F(TreeView1Test, FocusArrivingSelectsNothing)
{
    // Activating the window gave the tree the focus: nothing selected.
    EXPECT_TRUE(tree->hasFocus());
    EXPECT_FALSE(tree->selectedNode().isValid());
    QSignalSpy changes(tree, &sollumo::ui::TreeView::selectedNodeChanged);
    tree->clearFocus();
    tree->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->hasFocus(); }));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(tree->selectedNode().isValid());
    EXPECT_TRUE(log.failures.empty());

    // The first arrow key then selects the node marked current, not the next one.
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(selectedText(), "/a.mp3");
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(selectedText(), "/b.mp3");
}

TEST_F(TreeView1Test, ClicksAndKeysReportEachNewSelectionOnce)
{
    QSignalSpy changes(tree, &sollumo::ui::TreeView::selectedNodeChanged);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centreOf(0));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(selectedText(), "/a.mp3");
    EXPECT_TRUE(tree->hasFocus());

    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(selectedText(), "/b.mp3");
    EXPECT_FALSE(tree->isExpanded(tree->selectedNode())); // nodes start collapsed

    QTest::keyClick(tree, Qt::Key_Right); // expands, selection stays
    EXPECT_TRUE(tree->isExpanded(tree->selectedNode()));
    EXPECT_EQ(changes.count(), 2);
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(selectedText(), "/b/child.mp3");

    // Clearing the selection is no newly selected node.
    tree->selectionModel()->clearSelection();
    EXPECT_EQ(changes.count(), 3);
    // Each new selection opened its track; none of these files exists.
    EXPECT_EQ(log.failures.size(), 3u);
}

TEST_F(TreeView1Test, F2EditsTheNodeTextInPlace)
{
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centreOf(2));
    QSignalSpy changes(tree, &sollumo::ui::TreeView::selectedNodeChanged);
    QTest::keyClick(tree, Qt::Key_F2);
    QPointer<QLineEdit> editor = tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    editor->selectAll();
    QTest::keyClicks(editor, "/new.ogg");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); })); // the commit is queued
    EXPECT_EQ(QString::fromStdString(std::string(model->tree().text(model->nodeAt(model->index(2, 0))).stored())),
              "/new.ogg");
    EXPECT_EQ(model->index(2, 0).data().toString(), "/new.ogg");
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(TreeView1Test, ClickOnTheSelectedNodeEditsIt)
{
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centreOf(0));
    ASSERT_EQ(tree->findChild<QLineEdit*>(), nullptr);
    // Far enough apart not to be a double click.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centreOf(0), QApplication::doubleClickInterval() + 50);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const auto* editor = tree->findChild<QLineEdit*>();
        return editor && editor->isVisible();
    }));
    EXPECT_EQ(tree->findChild<QLineEdit*>()->text(), "/a.mp3");
}

TEST_F(TreeView1Test, SelectionShowsOnlyWhileFocused)
{
    const QRect row = tree->visualRect(model->index(0, 0));
    tree->clearFocus();
    const QImage unselected = tree->viewport()->grab(row).toImage();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(tree->hasFocus());
    const QImage focused = tree->viewport()->grab(row).toImage();
    EXPECT_NE(focused, unselected);

    tree->clearFocus();
    ASSERT_FALSE(tree->hasFocus());
    EXPECT_TRUE(tree->selectedNode().isValid());
    EXPECT_EQ(tree->viewport()->grab(row).toImage(), unselected);
}

} // namespace

// Next and Previous walk the tree in pre-order over every level, climbing
// more than one level at a time, and show each node they select.
TEST(TreeOrder, NextAndPreviousWalkEveryLevelInPreOrder)
{
    WorkDir dir;
    FailureLog log;
    dir.prepareResource("/a\r\n\t/a1\r\n\t\t/a11\r\n\t\t\t/a111\r\n/b\r\n\t/b1\r\n\t/b2\r\n/c\r\n");
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    sollumo::ui::TreeView* tree = form.TreeView1;
    QSignalSpy changes(tree, &sollumo::ui::TreeView::selectedNodeChanged);
    const auto selected = [&] { return tree->selectedNode().data().toString(); };

    // Nothing selected: Next starts at the first node, Previous has none.
    EXPECT_FALSE(tree->previousNode().isValid());
    const QStringList order = {"/a", "/a1", "/a11", "/a111", "/b", "/b1", "/b2", "/c"};
    for (const QString& expected : order) {
        ASSERT_TRUE(tree->nextNode().isValid()) << expected.toStdString();
        tree->selectNode(tree->nextNode());
        EXPECT_EQ(selected(), expected);
        // Its parents are expanded and it stands in the viewport.
        for (QModelIndex p = tree->selectedNode().parent(); p.isValid(); p = p.parent())
            EXPECT_TRUE(tree->isExpanded(p)) << expected.toStdString();
        EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(tree->selectedNode()).center()));
    }
    EXPECT_EQ(changes.count(), order.size()) << "each step is one selection, reported once";
    EXPECT_FALSE(tree->nextNode().isValid()) << "none after the last node";

    tree->collapseAll();
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        ASSERT_TRUE(tree->previousNode().isValid());
        tree->selectNode(tree->previousNode());
        EXPECT_EQ(selected(), order[i]);
    }
    EXPECT_FALSE(tree->previousNode().isValid()) << "none before the first node";
}

// The column's width comes from sizes the view keeps per text: after an
// edit, or with a font or an icon size of its own, it is what a new view in
// the same state measures.
TEST(TreeViewColumn, WidthFollowsTextsFontsAndIconSizesAsANewViewMeasuresIt)
{
    sollumo::ui::PlaylistModel model;
    for (const char* text : {"/a.mp3", "/music/b.mp3", "/c.mp3"})
        model.appendNode({}, sollumo::text::ProgramTextView::adopt(text));
    sollumo::ui::TreeView view;
    view.setModel(&model);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Public in QAbstractItemView, where the header asks for it.
    auto measure = [](const QAbstractItemView& v) { return v.sizeHintForColumn(0); };
    auto measuredAnew = [&] {
        sollumo::ui::TreeView fresh;
        fresh.setModel(&model);
        fresh.setFont(view.font());
        fresh.setIconSize(view.iconSize());
        fresh.show();
        return QTest::qWaitForWindowExposed(&fresh) ? measure(fresh) : -1;
    };
    const int before = measure(view);
    EXPECT_EQ(before, measuredAnew());

    model.setData(model.index(2, 0), "/a/much/longer/path/than/any/other/c.mp3");
    const int edited = measure(view);
    EXPECT_GT(edited, before);
    EXPECT_EQ(edited, measuredAnew());

    QFont larger = view.font();
    larger.setPointSize(larger.pointSize() * 2);
    view.setFont(larger);
    EXPECT_GT(measure(view), edited);
    EXPECT_EQ(measure(view), measuredAnew());

    view.setIconSize(QSize(64, 64));
    EXPECT_EQ(measure(view), measuredAnew());
}
