#pragma once
// A removal of rows taken into QTreeView's laid-out rows in place.
//
// QTreeView keeps one laid-out row per row in sight of an expanded branch
// (its view items: the node's index, its parent row, its level, whether it
// is expanded, has children or has siblings after it, how many rows lie
// below it). After any removal it forgets them all and lays out every
// top-level row again, asking the model about each: some 20 ms at a million
// entries, on every deletion. Here the rows of the removed nodes are cut out
// instead, and the rest corrected: the later siblings move up by the number
// of rows removed, the parents count fewer rows below them, and a sibling
// left last, or a parent left childless, says so. The result is the layout
// QTreeView would make anew; everything else of the removal (the current
// index, editors, the state, the screen reader's event, the geometry, the
// column's width) is Qt's own, called as QTreeView calls it.
//
// This reaches into QTreeView's private data, which Qt changes between
// versions, so it is built only against the Qt it was written for (6.4.2,
// with its private headers) and used only when that same Qt runs; elsewhere
// available() is false and the view lays itself out again as Qt does.
//
// Between the two signals of a removal the view holds no laid-out rows, as
// QTreeView's own does (the rows lie aside in a RowsCut): whatever runs in
// between (the selection model moving the current index, a screen reader)
// sees the view as Qt leaves it, and no row of a removed node.

#include <QList>
#include <QModelIndex>
#include <QtGlobal>

#include <memory>

class QTreeView;

namespace sollumo::ui {

class PlaylistModel;

class RowsCut {
public:
    RowsCut();
    ~RowsCut();
    RowsCut(const RowsCut&) = delete;
    RowsCut& operator=(const RowsCut&) = delete;

    // Whether this build can, with the Qt that runs.
    static bool available();

    // Called where QTreeView forgets its rows before a removal, after
    // QAbstractItemView's own part: takes the rows aside and notes what the
    // removal of rows first..last of parent will cut. When the view's rows
    // cannot be taken (a layout already due, hidden rows, rows not where they
    // should be) they are forgotten, as Qt does, and put() returns false.
    void take(QTreeView& view, const PlaylistModel& model, const QModelIndex& parent, int first, int last);
    // Called once the model has removed the rows (the rowsRemoved signal),
    // after take(): puts the rows back without the removed ones, corrected,
    // and does what QTreeView does after a removal but the new layout. Returns false when take() took nothing or the view changed
    // in between (it laid itself out again): the rows taken are dropped, and
    // the caller goes on as QTreeView would.
    bool put(QTreeView& view, const PlaylistModel& model, const QModelIndex& parent, int first, int last);

private:
    struct Taken;
    std::unique_ptr<Taken> taken_;
};

} // namespace sollumo::ui
