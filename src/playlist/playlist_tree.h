#pragma once
// The playlist in memory: an ordered tree of nodes, each with a text (a file
// path). This is the store behind the window's tree view (a Qt item model in
// src/ui wraps it) and the only list of tracks the program keeps.
//
// Built for size: a million nodes, or a hundred thousand levels deep. No
// operation recurses in proportion to depth; count() is O(1); row() and
// parent() are O(1) so that the item model can answer Qt cheaply.
//
// Node texts are kept as "program text": UTF-8, where a byte that could not be
// decoded from the file's encoding is kept as an escaped code point
// U+DC80..U+DCFF (see text_codec.h). The bytes of such a line therefore reach
// the file system, and the playlist file, unchanged.
//
// NodeId values are stable while the node lives; a removed node's id may be
// reused by a later append. No operation is thread-safe: GUI thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace sollumo::playlist {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX; // "the root": parent of top-level nodes

class PlaylistTree {
public:
    PlaylistTree();
    ~PlaylistTree();
    PlaylistTree(const PlaylistTree&) = delete;
    PlaylistTree& operator=(const PlaylistTree&) = delete;
    PlaylistTree(PlaylistTree&&) noexcept;
    PlaylistTree& operator=(PlaylistTree&&) noexcept;

    // Number of all nodes at all levels. O(1).
    std::size_t count() const noexcept;
    bool empty() const noexcept { return count() == 0; }

    // Children of parent (kNoNode: the top level). O(1).
    int childCount(NodeId parent) const;
    NodeId child(NodeId parent, int row) const;
    NodeId parent(NodeId node) const;   // kNoNode for a top-level node
    int row(NodeId node) const;         // index among its siblings, O(1)
    int level(NodeId node) const;       // 0 at the top; O(depth)

    std::string_view text(NodeId node) const;
    void setText(NodeId node, std::string_view text);

    // Appends a node as the last child of parent (kNoNode: last top-level node).
    NodeId append(NodeId parent, std::string_view text);

    // Removes node with all its descendants. Iterative. Returns how many nodes
    // left the tree (the node and its descendants); count() gives the rest.
    // Later siblings move up one row.
    std::size_t remove(NodeId node);
    // Removes every node. Keeps the file bookkeeping below.
    void clear();

    // True for the id of a node in the tree.
    bool contains(NodeId node) const noexcept;

    // Pre-order walk: fn(NodeId, int level) for every node, top-level first.
    template <class Fn>
    void forEachPreOrder(Fn&& fn) const;

    // First top-level node, or kNoNode: where an iterative walk starts.
    NodeId firstTopLevel() const { return childCount(kNoNode) ? child(kNoNode, 0) : kNoNode; }

    // Bytes used by the tree (nodes, child lists, texts, with the heap's
    // per-block overhead), for the benchmark.
    std::size_t memoryUsage() const noexcept;
    // Bytes of all node texts together.
    std::size_t textBytes() const noexcept;
    // For bulk loads: room for nodes and text bytes ahead, and giving back
    // what was reserved but not used (where that is more than an eighth).
    void reserve(std::size_t nodes, std::size_t textBytes);
    void shrinkToFit();

    // Bookkeeping for the playlist file (playlist_file.h), not part of the
    // tree's content: after a read that stopped at a bad line, the canonical
    // file-system path of the file that still holds the unread lines, so that
    // the next save keeps a copy of it first; empty otherwise. Kept by clear()
    // and moved with the tree.
    const std::string& pendingBackup() const noexcept;
    void setPendingBackup(std::string fileSystemPath) const;

private:
    struct Impl;
    Impl* impl_;
};

template <class Fn>
void PlaylistTree::forEachPreOrder(Fn&& fn) const
{
    // Walk down first children, then across to the next sibling, climbing as
    // needed: no stack beyond the current level number.
    NodeId node = firstTopLevel();
    int depth = 0;
    while (node != kNoNode) {
        fn(node, depth);
        if (childCount(node) > 0) {
            node = child(node, 0);
            ++depth;
            continue;
        }
        while (node != kNoNode) {
            const NodeId up = parent(node);
            const int next = row(node) + 1;
            if (next < childCount(up)) {
                node = child(up, next);
                break;
            }
            node = up;
            --depth;
        }
    }
}

} // namespace sollumo::playlist
