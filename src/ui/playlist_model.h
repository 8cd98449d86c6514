#pragma once
// The item model behind TreeView1: a thin, lazy view of the playlist tree.
// Indexes carry the node's id, so parent() is O(1), and index() and
// rowCount() cost no more than the node's level (at most kShownLevels), so a
// million nodes cost the view nothing until they are scrolled into sight. The
// tree is the only store of tracks; the model owns it.
//
// Changes to the tree must go through the model (appendNode, removeNode,
// setData) or inside a ResetScope, so that the view stays in step.
//
// The view is shown kShownLevels levels at most: a node on the deepest shown
// level presents no children, although the tree keeps them (they are counted,
// saved and deleted with their ancestors). QTreeView lays out an expanded
// branch by recursing once per level, and keeps each expanded node as a
// persistent index that every removal walks up to the root; a playlist may
// nest a hundred thousand levels, which would overflow the stack on the first
// "expand all" and make each deletion quadratic in the depth. No key, click or
// call can expand the view deeper than this bound, because the view never
// sees a deeper node. The bound is far beyond what a window can show (256
// levels indent a row by 4,864 pixels) and keeps painting quick, as each row
// draws one branch line per level above it.

#include "playlist_tree.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <string>
#include <vector>

namespace sollumo::ui {

class PlaylistModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit PlaylistModel(QObject* parent = nullptr);
    ~PlaylistModel() override;

    playlist::PlaylistTree& tree() { return tree_; }
    const playlist::PlaylistTree& tree() const { return tree_; }

    // Brackets a wholesale change of the tree (a read of the playlist file)
    // with a model reset, also when the change throws.
    class ResetScope {
    public:
        explicit ResetScope(PlaylistModel& model);
        ~ResetScope();
        ResetScope(const ResetScope&) = delete;
        ResetScope& operator=(const ResetScope&) = delete;

    private:
        PlaylistModel& model_;
    };

    // Levels the view shows at most; the top level counts as one.
    static constexpr int kShownLevels = 256;

    playlist::NodeId nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(playlist::NodeId node) const;
    // The index of index's node as at another row, without asking the tree:
    // for a view that moves its rows up after a removal above them, which
    // would otherwise ask for every later sibling anew.
    QModelIndex atRow(const QModelIndex& index, int row) const { return createIndex(row, 0, index.internalId()); }

    // Appends a node as the last child of parent (invalid: the top level).
    // Returns its index, or an invalid one when parent stands on the deepest
    // shown level (the node is kept but not shown).
    QModelIndex appendNode(const QModelIndex& parent, text::ProgramTextView text);
    // Appends top-level nodes with these texts (program text), in order, as
    // one insertion: the view lays itself out once however many there are.
    void appendTopLevelNodes(const std::vector<text::ProgramText>& programTexts);
    // Removes the node and everything below it.
    void removeNode(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // An edit was refused: the playlist file could not hold the text
    // (playlist_format.h), and the node keeps the one it had.
    void editRefused();

private:
    const QIcon& note() const;
    // Whether the view is shown the children of parent (kNoNode: the top
    // level): parent stands above the deepest shown level. O(kShownLevels).
    bool showsChildrenOf(playlist::NodeId parent) const;
    int shownChildCount(playlist::NodeId parent) const;

    playlist::PlaylistTree tree_;
    // ImageList1's one picture, shown beside every node. Decoded when the
    // first node is drawn: an empty playlist never pays for it at start-up.
    mutable QIcon note_;
};

} // namespace sollumo::ui
