/*
 * Presents the playlist tree to Qt's item views, translating between model indexes and node ids.
 * Queries turn their index into an id, with kNoNode standing for the invisible root, and put the
 * question to the tree. Insertions and removals the view can see are bracketed by the begin and
 * end calls Qt requires, with the tree changed in between. The depth limit is decided in
 * showsChildrenOf() alone, which index(), rowCount(), hasChildren() and appendNode() consult, so
 * that they agree on what the view may see.
 */
#include "playlist_model.h"

#include "playlist_format.h"
#include "text_codec.h"

namespace sollumo::ui {

using playlist::kNoNode;
using playlist::NodeId;

PlaylistModel::PlaylistModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

const QIcon& PlaylistModel::note() const
{
    if (note_.isNull())
        note_ = QIcon(QStringLiteral(":/ui/note.png"));
    return note_;
}

PlaylistModel::~PlaylistModel() = default;

PlaylistModel::ResetScope::ResetScope(PlaylistModel& model) : model_(model) { model_.beginResetModel(); }
PlaylistModel::ResetScope::~ResetScope() { model_.endResetModel(); }

NodeId PlaylistModel::nodeAt(const QModelIndex& index) const
{
    return index.isValid() ? NodeId(index.internalId()) : kNoNode;
}

QModelIndex PlaylistModel::indexOf(NodeId node) const
{
    return node == kNoNode ? QModelIndex() : createIndex(tree_.row(node), 0, quintptr(node));
}

bool PlaylistModel::showsChildrenOf(NodeId parent) const
{
    // Walks up at most as far as the view reaches, however deep the node is.
    int levels = 1;
    // For kNoNode the loop never runs and the answer is true. With a limit of 256, a parent on
    // level 255 brings levels to 256 and still passes; one on level 256 brings it to 257 and
    // fails.
    for (NodeId n = parent; n != kNoNode; n = tree_.parent(n)) {
        if (++levels > kShownLevels)
            return false;
    }
    return true;
}

int PlaylistModel::shownChildCount(NodeId parent) const
{
    return showsChildrenOf(parent) ? tree_.childCount(parent) : 0;
}

QModelIndex PlaylistModel::appendNode(const QModelIndex& parent, text::ProgramTextView text)
{
    const NodeId up = nodeAt(parent);
    // rowCount() reports no children for such a parent, so announcing a new row there would
    // contradict it; the tree changes without signals.
    if (!showsChildrenOf(up)) {
        tree_.append(up, text);
        return {};
    }
    // Read before the append: the old count is the row the new last child will take, and Qt must
    // be told of it before the tree changes.
    const int row = tree_.childCount(up);
    beginInsertRows(parent, row, row);
    const NodeId node = tree_.append(up, text);
    endInsertRows();
    return createIndex(row, 0, quintptr(node));
}

void PlaylistModel::appendTopLevelNodes(const std::vector<text::ProgramText>& programTexts)
{
    // An empty list would give a last row below the first, which beginInsertRows() does not allow.
    if (programTexts.empty())
        return;
    const int first = tree_.childCount(kNoNode);
    // Both ends are inclusive: with 5 nodes present and 3 texts, rows 5 to 7 are announced.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(programTexts.size()) - 1);
    for (const text::ProgramText& text : programTexts)
        tree_.append(kNoNode, text);
    endInsertRows();
}

void PlaylistModel::removeNode(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    beginRemoveRows(index.parent(), index.row(), index.row());
    tree_.remove(nodeAt(index));
    endRemoveRows();
}

// Asked of every top-level row each time the view lays itself out again:
// one look at the row, which child() answers with no node when it is none.
QModelIndex PlaylistModel::index(int row, int column, const QModelIndex& parent) const
{
    const NodeId up = nodeAt(parent);
    if (column != 0 || !showsChildrenOf(up))
        return {};
    const NodeId node = tree_.child(up, row);
    return node == kNoNode ? QModelIndex() : createIndex(row, 0, quintptr(node));
}

QModelIndex PlaylistModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    // A top-level node's parent is kNoNode, which indexOf() turns into the invalid index Qt
    // expects for the root.
    return indexOf(tree_.parent(nodeAt(child)));
}

int PlaylistModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return shownChildCount(nodeAt(parent));
}

int PlaylistModel::columnCount(const QModelIndex&) const { return 1; }

// Asked of every top-level row each time the view lays itself out again
// (after any insertion or removal there): most nodes have no children, and
// for them the walk up to the root is skipped.
bool PlaylistModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return false;
    const NodeId node = nodeAt(parent);
    return tree_.childCount(node) > 0 && showsChildrenOf(node);
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text::displayText(tree_.text(nodeAt(index)));
    case Qt::DecorationRole:
        return note();
    default:
        return {};
    }
}

bool PlaylistModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const NodeId node = nodeAt(index);
    text::ProgramText text = text::programTextFromEdit(tree_.text(node), value.toString());
    // Checked before the tree is touched, so a refused edit has nothing to undo.
    if (!playlist::canHoldText(text)) {
        Q_EMIT editRefused();
        return false;
    }
    tree_.setText(node, text);
    // Emitted after the tree holds the new text, because views read it back through data(). The
    // decoration is left out, being the same for every node.
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags PlaylistModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

} // namespace sollumo::ui
