#pragma once
// The playlist's tree control. Beyond QTreeView it:
//  - shows the selection only while it has the keyboard focus;
//  - reports selectedNodeChanged() only when a node has become selected.
//    Focus arriving in the view makes a node current without selecting it,
//    and clearing the selection is no change of a selected node, so neither
//    is reported: the program never starts a track by itself.
//  - with a current node and nothing selected (at start, after a deletion),
//    the first Up or Down selects the current node itself rather than its
//    neighbour, so the first key press plays the node the user sees marked.
//  - takes a removal of rows into its laid-out rows in place rather than
//    laying out every top-level row again (tree_view_rows.h), where the Qt
//    that runs allows it: the same rows as a new layout, at a fraction of
//    its cost in a long playlist.
//  - keeps the size the style gives each text, so that measuring the
//    column after a change of the rows lays out only texts new to it.
//  - knows the next and previous node in pre-order (tree_order.h) and selects
//    a node as a click would, with its parents expanded and scrolled into
//    sight, for the media controls' Next and Previous.

#include "tree_view_rows.h"

#include <QTreeView>

namespace sollumo::ui {

class PlaylistModel;

class TreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TreeView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // The selected node, or an invalid index.
    QModelIndex selectedNode() const;
    // The node after or before the selected one in pre-order (with nothing
    // selected: the first node, and none); invalid when there is none.
    QModelIndex nextNode() const;
    QModelIndex previousNode() const;
    // Selects `node` alone and makes it current, expanding its parents and
    // scrolling it into sight; reported like any other selection.
    void selectNode(const QModelIndex& node);

Q_SIGNALS:
    void selectedNodeChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class Delegate;

    // In place of QTreeView::rowsRemoved, which lays out all rows again.
    void takeRowsRemoved(const QModelIndex& parent, int first, int last);

    PlaylistModel* rowsModel_ = nullptr; // the model when its removals are taken in place
    RowsCut rowsCut_; // the rows aside between the two signals of a removal
    Delegate* delegate_ = nullptr; // a child of the view
};

} // namespace sollumo::ui
