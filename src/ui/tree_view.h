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

#include <QTreeView>

namespace sollumo::ui {

class TreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TreeView(QWidget* parent = nullptr);

    // The selected node, or an invalid index.
    QModelIndex selectedNode() const;

Q_SIGNALS:
    void selectedNodeChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace sollumo::ui
