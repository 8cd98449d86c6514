#include "tree_view_rows.h"

#include "playlist_model.h"

#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef SOLLUMO_TREE_ROWS_IN_PLACE
#include <QtWidgets/private/qtreeview_p.h>
#endif

namespace sollumo::ui {

#ifdef SOLLUMO_TREE_ROWS_IN_PLACE

static_assert(QT_VERSION == QT_VERSION_CHECK(6, 4, 2), "QTreeView's private data is read as Qt 6.4.2 lays it out");

// Qt exports no type information of its private classes, which the
// sanitizer's check of dynamic types would look up on every access to them.
#define SOLLUMO_QT_PRIVATE_ACCESS __attribute__((no_sanitize("vptr")))

namespace {

SOLLUMO_QT_PRIVATE_ACCESS QTreeViewPrivate& privateOf(QTreeView& view)
{
    return *static_cast<QTreeViewPrivate*>(QObjectPrivate::get(&view));
}

} // namespace

struct RowsCut::Taken {
    QList<QTreeViewItem> rows;
    int parentItem = -1;  // the parent's row, -1 for the top level or a parent out of sight
    bool parentShown = true; // the top level, or a parent with a row
    int cutAt = 0;        // the first row of the removed nodes
    int cutCount = 0;     // their rows, with the rows of their descendants
    int lastBefore = -1;  // the sibling before them when none follows them, or -1
};

bool RowsCut::available()
{
    return std::strcmp(qVersion(), QT_VERSION_STR) == 0;
}

SOLLUMO_QT_PRIVATE_ACCESS void RowsCut::take(QTreeView& view, const PlaylistModel& model, const QModelIndex& parent,
                                              int first, int last)
{
    QTreeViewPrivate& d = privateOf(view);
    taken_.reset();
    if (d.delayedPendingLayout || d.viewItems.isEmpty() || !d.hiddenIndexes.isEmpty() || parent.column() > 0) {
        d.viewItems.clear();
        return;
    }
    auto taken = std::make_unique<Taken>();
    if (parent != d.root) {
        taken->parentItem = d.viewIndex(parent);
        taken->parentShown = taken->parentItem >= 0;
    }
    // A parent collapsed or out of sight has no rows of its children.
    if (taken->parentShown && (taken->parentItem < 0 || d.viewItems.at(taken->parentItem).expanded)) {
        const int at = d.viewIndex(model.index(first, 0, parent));
        int end = at;
        for (int row = first; row <= last && end >= 0; ++row)
            end = end < d.viewItems.size() ? end + 1 + int(d.viewItems.at(end).total) : -1;
        if (at < 0 || end < 0 || end > d.viewItems.size()) {
            d.viewItems.clear();
            return;
        }
        taken->cutAt = at;
        taken->cutCount = end - at;
        if (first > 0 && last == model.rowCount(parent) - 1) {
            taken->lastBefore = d.viewIndex(model.index(first - 1, 0, parent));
            if (taken->lastBefore < 0) {
                d.viewItems.clear();
                return;
            }
        }
    }
    // QTreeView forgets its rows here; they lie aside until the removal ends.
    taken->rows = std::exchange(d.viewItems, {});
    taken_ = std::move(taken);
}

SOLLUMO_QT_PRIVATE_ACCESS bool RowsCut::put(QTreeView& view, const PlaylistModel& model, const QModelIndex& parent,
                                             int first, int last)
{
    QTreeViewPrivate& d = privateOf(view);
    const std::unique_ptr<Taken> taken = std::move(taken_);
    if (!taken || d.delayedPendingLayout || !d.viewItems.isEmpty())
        return false;
    d.viewItems = std::move(taken->rows);
    QList<QTreeViewItem>& rows = d.viewItems;
    if (taken->cutCount > 0) {
        // Cut the rows out. The rows on the shorter side of the cut close
        // it (a million below it in a long playlist, a few dozen above it
        // near the top): those above it move down, and the list then starts
        // at the first of them (QList drops its first elements without
        // moving the rest); or those below it move up. Then, in one pass
        // over the rows below the cut: one whose parent's row lay below it
        // too names it anew (as QTreeView's removeViewItems does), and a later
        // sibling of the removed nodes (the only rows whose parent is the
        // removal's) stands as many rows higher in the model as nodes were
        // removed.
        const qsizetype at = taken->cutAt;
        const qsizetype cut = taken->cutCount;
        QTreeViewItem* items = rows.data();
        if (at < rows.size() - at - cut) {
            std::move_backward(items, items + at, items + at + cut);
            rows.remove(0, cut);
        } else {
            std::move(items + at + cut, items + rows.size(), items + at);
            rows.remove(rows.size() - cut, cut);
        }
        items = rows.data();
        const int removed = last - first + 1;
        for (qsizetype i = at; i < rows.size(); ++i) {
            QTreeViewItem& row = items[i];
            if (row.parentItem >= at)
                row.parentItem -= int(cut);
            else if (row.parentItem == taken->parentItem)
                row.index = model.atRow(row.index, row.index.row() - removed);
        }
        for (int up = taken->parentItem; up >= 0; up = rows[up].parentItem)
            rows[up].total -= uint(cut);
    }
    if (taken->lastBefore >= 0)
        rows[taken->lastBefore].hasMoreSiblings = false;
    if (taken->parentItem >= 0) {
        QTreeViewItem& up = rows[taken->parentItem];
        up.hasChildren = up.expanded ? up.total > 0 : d.hasVisibleChildren(parent);
    }

    // What QTreeView's next layout would do besides laying out the rows:
    // forget the expanded nodes that are gone.
    for (auto it = d.expandedIndexes.begin(); it != d.expandedIndexes.end();)
        it = it->isValid() ? std::next(it) : d.expandedIndexes.erase(it);
    d._q_rowsRemoved(parent, first, last);
    return true;
}

#else

struct RowsCut::Taken {};

bool RowsCut::available() { return false; }

void RowsCut::take(QTreeView&, const PlaylistModel&, const QModelIndex&, int, int) {}

bool RowsCut::put(QTreeView&, const PlaylistModel&, const QModelIndex&, int, int) { return false; }

#endif

RowsCut::RowsCut() = default;
RowsCut::~RowsCut() = default;

} // namespace sollumo::ui
