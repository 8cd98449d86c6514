#pragma once
// The order of the tree's nodes for Next and Previous: pre-order over every
// level the view shows (a node, then its children, then its next sibling).
//
// Each step costs no more than the depth of the nodes it passes: climbing to
// a following sibling, or descending to the last shown descendant of a
// preceding one. The model presents nothing below its deepest shown level, so
// a step never goes where the view cannot select.

#include <QModelIndex>

namespace sollumo::ui {

// The node after `from` in pre-order; from an invalid index (nothing
// selected), the first node. Invalid when there is none.
QModelIndex nextInPreOrder(const QAbstractItemModel& model, const QModelIndex& from);

// The node before `from` in pre-order. Invalid when there is none, and from
// an invalid index.
QModelIndex previousInPreOrder(const QAbstractItemModel& model, const QModelIndex& from);

} // namespace sollumo::ui
