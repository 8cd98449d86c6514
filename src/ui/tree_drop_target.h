#pragma once
// Files dragged from a file manager onto the playlist tree.
//
// An event filter on the tree's viewport. A drag is welcome when its
// `text/uri-list` names local files only (uri_list.h); anything else (a
// remote URL, plain text, a mix of both) is refused as a whole, so the cursor
// shows that it cannot be dropped and a drop changes nothing. The view's own
// drag-and-drop stays off: nodes cannot be dragged.
//
// The answer is taken once, when the drag enters: the drag's data may come
// from another process, and asking for it at every mouse move would cost a
// round trip each time. A welcome drop is taken as a copy (or a link where
// the source offers no copy), never as a move, which would have a file
// manager delete the files. filesDropped() follows from the event loop, once
// the drop has been answered, so that a long folder walk never keeps the
// file manager waiting for the end of its drag.

#include <QObject>

#include <string>
#include <vector>

class QAbstractItemView;
class QDropEvent;

namespace sollumo::ui {

class TreeDropTarget : public QObject {
    Q_OBJECT
public:
    // Watches view's viewport and lets it take drops; a Qt child of view.
    explicit TreeDropTarget(QAbstractItemView* view);

Q_SIGNALS:
    // The dropped local files and folders (file-system paths), in order.
    void filesDropped(const std::vector<std::string>& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Accepts the event as a copy or link when welcome; else ignores it.
    static bool answer(QDropEvent* event, bool welcome);

    bool welcome_ = false; // the answer for the drag in progress
};

} // namespace sollumo::ui
