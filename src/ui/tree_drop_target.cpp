/*
 * Filters the drag events of a view's viewport and turns an accepted drop into a filesDropped()
 * signal. The verdict reached on entering is kept in welcome_ for the moves that follow, while the
 * drop reads the data again to obtain the paths. The drag events handled here are consumed, so the
 * viewport does not process them as well.
 */
#include "tree_drop_target.h"

#include "uri_list.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QMimeData>

#include <optional>
#include <string_view>

namespace sollumo::ui {
namespace {

const QString kUriList = QStringLiteral("text/uri-list");

std::optional<std::vector<std::string>> localFilesOf(const QMimeData* data)
{
    if (!data || !data->hasFormat(kUriList))
        return std::nullopt;
    const QByteArray list = data->data(kUriList);
    return adding::localFilesOfUriList(std::string_view(list.constData(), static_cast<std::size_t>(list.size())));
}

} // namespace

TreeDropTarget::TreeDropTarget(QAbstractItemView* view) : QObject(view)
{
    view->viewport()->setAcceptDrops(true);
    view->viewport()->installEventFilter(this);
}

bool TreeDropTarget::answer(QDropEvent* event, bool welcome)
{
    const Qt::DropActions offered = event->possibleActions();
    if (welcome && (offered & (Qt::CopyAction | Qt::LinkAction))) {
        // Copy wins when both are offered. The action is set explicitly and confirmed with
        // accept(), since acceptProposedAction() would bring back the source's proposal, which may
        // be a move.
        event->setDropAction(offered & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
        event->accept();
        return true;
    }
    event->ignore();
    return false;
}

bool TreeDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        welcome_ = localFilesOf(enter->mimeData()).has_value();
        answer(enter, welcome_);
        return true;
    }
    case QEvent::DragMove:
        answer(static_cast<QDragMoveEvent*>(event), welcome_);
        return true;
    case QEvent::DragLeave:
        welcome_ = false;
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        welcome_ = false;
        std::optional<std::vector<std::string>> files = localFilesOf(drop->mimeData());
        if (answer(drop, files.has_value())) {
            // The closure owns the paths, because the event and its data may be gone when it runs.
            // With this as the context object, Qt drops the call if the target is destroyed first.
            QMetaObject::invokeMethod(
                this, [this, paths = std::move(*files)] { Q_EMIT filesDropped(paths); }, Qt::QueuedConnection);
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace sollumo::ui
