#include "tree_view.h"

#include "playlist_model.h"
#include "tree_order.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QStyledItemDelegate>

namespace sollumo::ui {
namespace {

// Paints a selected node as unselected while the view lacks the focus.
class FocusSelectionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QWidget* view = option->widget;
        if (view && !view->hasFocus())
            option->state &= ~QStyle::State_Selected;
    }
};

} // namespace

TreeView::TreeView(QWidget* parent) : QTreeView(parent)
{
    setItemDelegate(new FocusSelectionDelegate(this));
    // Long paths scroll sideways rather than being elided, as in a classic
    // tree control; the width follows the visible rows and a few hundred
    // around them. As many as the model shows levels: a key that jumps to
    // the deepest node of an open branch (End after expanding all) lands
    // inside the column, where the view can select it. The default, a
    // thousand, lays out that many texts after every change of the rows,
    // some 15 ms of each deletion in a long playlist.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setResizeContentsPrecision(PlaylistModel::kShownLevels);
    setTextElideMode(Qt::ElideNone);
}

void TreeView::setModel(QAbstractItemModel* model)
{
    if (model == this->model())
        return;
    if (rowsModel_)
        disconnect(rowsModel_, &QAbstractItemModel::rowsRemoved, this, &TreeView::takeRowsRemoved);
    rowsModel_ = nullptr;
    QTreeView::setModel(model);
    auto* playlistModel = qobject_cast<PlaylistModel*>(model);
    if (!playlistModel || !RowsCut::available())
        return;
    // QTreeView connects its removal slot by name; this one takes its place,
    // in the same place among the model's receivers.
    if (disconnect(model, SIGNAL(rowsRemoved(QModelIndex, int, int)), this, SLOT(rowsRemoved(QModelIndex, int, int)))) {
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TreeView::takeRowsRemoved);
        rowsModel_ = playlistModel;
    }
}

void TreeView::rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (!rowsModel_) {
        QTreeView::rowsAboutToBeRemoved(parent, first, last);
        return;
    }
    // QTreeView's own, which would forget its rows: QAbstractItemView's
    // part, then the rows put aside.
    QAbstractItemView::rowsAboutToBeRemoved(parent, first, last); // NOLINT(bugprone-parent-virtual-call)
    rowsCut_.take(*this, *rowsModel_, parent, first, last);
}

void TreeView::takeRowsRemoved(const QModelIndex& parent, int first, int last)
{
    // Nothing taken (the rows could not be), or the view laid itself out
    // meanwhile: as QTreeView does.
    if (!rowsCut_.put(*this, *rowsModel_, parent, first, last)) {
        QTreeView::rowsRemoved(parent, first, last);
        return;
    }
    // What QTreeView's next layout does once it has laid out the rows.
    updateGeometries();
    viewport()->update();
    header()->doItemsLayout();
}

QModelIndex TreeView::selectedNode() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

QModelIndex TreeView::nextNode() const
{
    return model() ? nextInPreOrder(*model(), selectedNode()) : QModelIndex();
}

QModelIndex TreeView::previousNode() const
{
    return model() ? previousInPreOrder(*model(), selectedNode()) : QModelIndex();
}

void TreeView::selectNode(const QModelIndex& node)
{
    if (!node.isValid() || !selectionModel())
        return;
    for (QModelIndex parent = node.parent(); parent.isValid(); parent = parent.parent())
        expand(parent);
    scrollTo(node);
    selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TreeView::keyPressEvent(QKeyEvent* event)
{
    const bool upOrDown = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    if (upOrDown && event->modifiers() == Qt::NoModifier && selectionModel() && !selectionModel()->hasSelection()
        && currentIndex().isValid()) {
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    if (!selected.isEmpty())
        Q_EMIT selectedNodeChanged();
}

void TreeView::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    viewport()->update();
}

void TreeView::focusOutEvent(QFocusEvent* event)
{
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

} // namespace sollumo::ui
