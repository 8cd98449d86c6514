/*
 * Steps through a model's nodes in pre-order, forwards or backwards, relying only on its row
 * counts, indexes and parents.
 */
#include "tree_order.h"

namespace sollumo::ui {

QModelIndex nextInPreOrder(const QAbstractItemModel& model, const QModelIndex& from)
{
    if (!from.isValid())
        return model.index(0, 0);
    if (model.rowCount(from) > 0)
        return model.index(0, 0, from);
    // Climbs until some ancestor has a following sibling; from the very last node it runs out of
    // ancestors and ends at the invalid index.
    for (QModelIndex node = from; node.isValid(); node = node.parent()) {
        const QModelIndex parent = node.parent();
        if (node.row() + 1 < model.rowCount(parent))
            return model.index(node.row() + 1, 0, parent);
    }
    return {};
}

QModelIndex previousInPreOrder(const QAbstractItemModel& model, const QModelIndex& from)
{
    if (!from.isValid())
        return {};
    if (from.row() == 0)
        return from.parent();
    // If the sibling above has children B and C, and C is childless, the step lands on C.
    QModelIndex node = model.index(from.row() - 1, 0, from.parent());
    for (int children = model.rowCount(node); children > 0; children = model.rowCount(node))
        node = model.index(children - 1, 0, node);
    return node;
}

} // namespace sollumo::ui
