#include "tree_view.h"

#include "playlist_model.h"
#include "tree_order.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>
#include <vector>

namespace sollumo::ui {
namespace {

// Whether the style lays out a and b alike but for their texts: every field
// of the option but the text and the index, and the rect only where the text
// wraps (it is the wrapping width; otherwise only where the parts are placed,
// not their sizes).
bool sameButText(const QStyleOptionViewItem& a, const QStyleOptionViewItem& b)
{
    return a.version == b.version && a.type == b.type && a.state == b.state && a.direction == b.direction
        && (!(a.features & QStyleOptionViewItem::WrapText) || a.rect == b.rect) && a.fontMetrics == b.fontMetrics
        && a.palette == b.palette && a.styleObject == b.styleObject && a.displayAlignment == b.displayAlignment
        && a.decorationAlignment == b.decorationAlignment && a.textElideMode == b.textElideMode
        && a.decorationPosition == b.decorationPosition && a.decorationSize == b.decorationSize && a.font == b.font
        && a.showDecorationSelected == b.showDecorationSelected && a.features == b.features && a.locale == b.locale
        && a.widget == b.widget && a.checkState == b.checkState && a.icon.cacheKey() == b.icon.cacheKey()
        && a.viewItemPosition == b.viewItemPosition && a.backgroundBrush == b.backgroundBrush;
}

} // namespace

// Paints a selected node as unselected while the view lacks the focus, and
// keeps the sizes the style gave its texts.
//
// The column is as wide as the widest of some hundred rows around those in
// sight (see the constructor), measured after every change of the rows:
// each measure lays out each of those texts, some 8 ms of every deletion,
// though one row at most has come into them. Here a size is kept per text,
// for as long as the style, and every other field of the option the style
// lays out, stay as they were: the same sizes QStyledItemDelegate gives,
// each text laid out once. The view asks with a few options in turn (its
// rows' heights, the column's width; with the focus or without), so sizes
// are kept for the last few; a change of the style or the font forgets them.
class TreeView::Delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // As QStyledItemDelegate::sizeHint, with the style's answer kept.
        const QVariant given = index.data(Qt::SizeHintRole);
        if (given.isValid())
            return qvariant_cast<QSize>(given);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        QString text = std::exchange(opt.text, QString());
        opt.index = QModelIndex();
        Sizes& sizes = sizesFor(style, opt);
        if (const auto known = sizes.byText.constFind(text); known != sizes.byText.cend())
            return *known;
        opt.text = text;
        opt.index = index;
        const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
        if (sizes.byText.size() >= kTexts)
            sizes.byText.clear();
        sizes.byText.insert(text, size);
        return size;
    }

    void forgetSizes() { kept_.clear(); }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QWidget* view = option->widget;
        if (view && !view->hasFocus())
            option->state &= ~QStyle::State_Selected;
    }

private:
    static constexpr qsizetype kTexts = 8192;  // kept per option, then they start over
    static constexpr std::size_t kOptions = 4; // options kept, the least recently used replaced

    struct Sizes {
        const QStyle* style = nullptr;
        QStyleOptionViewItem option; // without text or index
        QHash<QString, QSize> byText;
    };

    // The sizes kept for this style and option, made the most recently used.
    Sizes& sizesFor(const QStyle* style, const QStyleOptionViewItem& option) const
    {
        auto found = std::find_if(kept_.begin(), kept_.end(),
                                  [&](const Sizes& s) { return s.style == style && sameButText(s.option, option); });
        if (found == kept_.end()) {
            if (kept_.size() == kOptions)
                kept_.pop_back();
            kept_.insert(kept_.begin(), Sizes{style, option, {}});
        } else if (found != kept_.begin()) {
            std::rotate(kept_.begin(), found, found + 1);
        }
        return kept_.front();
    }

    mutable std::vector<Sizes> kept_; // the most recently used first
};

TreeView::TreeView(QWidget* parent) : QTreeView(parent)
{
    delegate_ = new Delegate(this);
    setItemDelegate(delegate_);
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

void TreeView::changeEvent(QEvent* event)
{
    // A style sheet set anew keeps the style object but not its rules.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        delegate_->forgetSizes();
    QTreeView::changeEvent(event);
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
