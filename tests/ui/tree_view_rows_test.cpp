// The tree view after a removal of rows, taken into its laid-out rows in
// place (tree_view_rows.h): each case removes a node from a tree with
// expanded and collapsed branches and compares the view, row by row and
// pixel by pixel, with a fresh view of the same model and the same expanded
// nodes, which lays out every row anew. A style paints each row's branch
// area in a colour of its own per branch state (has children, is open, has
// siblings after it), so a row with a wrong flag shows as a wrong pixel.

#include "playlist_model.h"
#include "tree_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOption>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sollumo::playlist::kNoNode;
using sollumo::playlist::NodeId;
using sollumo::text::ProgramTextView;
using sollumo::ui::PlaylistModel;
using sollumo::ui::TreeView;

class BranchStateStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_IndicatorBranch) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QStyle::State state = option->state;
        painter->fillRect(option->rect, QColor(state & State_Children ? 255 : 0, state & State_Open ? 255 : 0,
                                               (state & State_Sibling ? 128 : 0) + (state & State_Item ? 127 : 0)));
    }
};

// A playlist of top-level nodes, some with children and grandchildren:
//   t0 (c0.0 (g0.0.0) c0.1)  t1  t2 (c2.0)  t3 (c3.0 c3.1 c3.2)  t4 (c4.0)  t5
// named by their path from the top: "0", "0/1", "0/0/0".
class TreeViewRows : public ::testing::Test {
protected:
    void build()
    {
        const std::vector<std::vector<int>> shape = {{2, 1}, {}, {1}, {3}, {1}, {}};
        for (std::size_t t = 0; t < shape.size(); ++t) {
            const NodeId top = add(kNoNode, std::to_string(t));
            for (std::size_t c = 0; c < shape[t].size(); ++c) {
                for (int i = 0; i < shape[t][c]; ++i) {
                    const NodeId child = add(top, std::to_string(t) + "/" + std::to_string(i));
                    if (t == 0 && i == 0)
                        add(child, "0/0/0");
                }
            }
        }
        view = makeView();
        for (const char* path : {"0", "0/0", "3", "4"})
            view->expand(indexAt(path));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Expands in to the nodes expanded in from, in sight or not.
    void expandAsIn(const TreeView& from, TreeView& to, const QModelIndex& parent = {}) const
    {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex i = model.index(row, 0, parent);
            if (from.isExpanded(i))
                to.expand(i);
            expandAsIn(from, to, i);
        }
    }

    NodeId add(NodeId parent, const std::string& name)
    {
        const std::string text = "/" + name + ".mp3";
        return model.tree().append(parent, ProgramTextView::adopt(text));
    }

    std::unique_ptr<TreeView> makeView()
    {
        auto v = std::make_unique<TreeView>();
        v->setStyle(&style);
        v->setModel(&model);
        v->resize(320, 150); // fewer rows than the tree has: the scroll bar counts them
        return v;
    }

    // The node named by path ("3/1": second child of the fourth top-level node).
    QModelIndex indexAt(const std::string& path) const
    {
        QModelIndex index;
        std::size_t from = 0;
        while (from <= path.size()) {
            const std::size_t to = std::min(path.find('/', from), path.size());
            index = model.index(std::stoi(path.substr(from, to - from)), 0, index);
            from = to + 1;
        }
        return index;
    }

    // The rows the view shows, top to bottom, with each one's place and state.
    static std::vector<std::string> rowsOf(const TreeView& v)
    {
        std::vector<std::string> rows;
        for (QModelIndex i = v.model()->index(0, 0); i.isValid(); i = v.indexBelow(i)) {
            const QRect r = v.visualRect(i);
            rows.push_back(i.data().toString().toStdString() + " row " + std::to_string(i.row()) + " at "
                           + std::to_string(r.x()) + "," + std::to_string(r.y()) + (v.isExpanded(i) ? " open" : ""));
        }
        return rows;
    }

    static QImage pictureOf(TreeView& v)
    {
        v.viewport()->repaint();
        return v.viewport()->grab().toImage();
    }

    BranchStateStyle style;
    PlaylistModel model;
    std::unique_ptr<TreeView> view;
};

TEST_F(TreeViewRows, AfterARemovalTheViewShowsWhatAFreshLayoutShows)
{
    enum class Before { Nothing, CollapseTheFirst, ScrollToTheEnd };
    struct Case {
        const char* what;
        Before before;
        std::vector<const char*> removed; // one after another
    };
    const std::vector<Case> cases = {
        {"the first node, open, with open children", Before::Nothing, {"0"}},
        {"a node in the middle, open", Before::Nothing, {"3"}},
        {"the last node, after an open one", Before::Nothing, {"5"}},
        {"the last nodes one by one, up to an open one", Before::Nothing, {"5", "4"}},
        {"a middle child of an open node", Before::Nothing, {"3/1"}},
        {"the last child of an open node", Before::Nothing, {"3/2"}},
        {"the only child of an open node, which keeps no children", Before::Nothing, {"4/0"}},
        {"the only child of a closed node", Before::Nothing, {"2/0"}},
        {"a child of an open node inside an open one", Before::Nothing, {"0/0/0"}},
        {"an open node left childless, then itself", Before::Nothing, {"0/0/0", "0/0"}},
        {"a node out of sight, below a closed one", Before::CollapseTheFirst, {"0/0/0"}},
        {"an open node below a closed one", Before::CollapseTheFirst, {"0/0"}},
        {"the first node while scrolled to the end", Before::ScrollToTheEnd, {"0"}},
        {"every node from the top", Before::Nothing, {"0", "0", "0", "0", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        if (c.before == Before::CollapseTheFirst)
            view->collapse(indexAt("0"));
        else if (c.before == Before::ScrollToTheEnd)
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        for (const char* path : c.removed) {
            model.removeNode(indexAt(path));
            QCoreApplication::processEvents();
        }
        auto fresh = makeView();
        expandAsIn(*view, *fresh);
        fresh->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh.get()));
        fresh->verticalScrollBar()->setValue(view->verticalScrollBar()->value());
        EXPECT_EQ(rowsOf(*view), rowsOf(*fresh));
        EXPECT_EQ(view->verticalScrollBar()->maximum(), fresh->verticalScrollBar()->maximum());
        EXPECT_EQ(view->columnWidth(0), fresh->columnWidth(0));
        EXPECT_TRUE(pictureOf(*view) == pictureOf(*fresh));
        // Every row in sight at once.
        for (TreeView* v : {view.get(), fresh.get()})
            v->resize(320, 400);
        EXPECT_TRUE(pictureOf(*view) == pictureOf(*fresh));
        view.reset();
        const PlaylistModel::ResetScope reset(model);
        model.tree().clear();
    }
}

} // namespace
