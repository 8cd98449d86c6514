#pragma once
// The playlist in memory: an ordered tree of nodes, each with a text (a file
// path). This is the store behind the window's tree view (a Qt item model in
// src/ui wraps it) and the only list of tracks the program keeps.
//
// Built for size: a million nodes, or a hundred thousand levels deep. No
// operation recurses in proportion to depth; count() is O(1); row() and
// parent() are O(1) so that the item model can answer Qt cheaply.
//
// Node texts are program text (program_text.h): UTF-8, where a byte that could
// not be decoded from the file's encoding is kept as an escaped code point
// U+DC80..U+DCFF. The bytes of such a line therefore reach the file system,
// and the playlist file, unchanged.
//
// NodeId values are stable while the node lives; a removed node's id may be
// reused by a later append. No operation is thread-safe: each tree belongs to
// one thread at a time.
//
// snapshot() gives a second tree with the same nodes at no cost: the two
// share everything until either changes. The nodes lie in chunks of 4,096
// (shared_chunks.h), and the one that changes first copies its tables of
// chunks and then only the chunks it writes (copy on write). The top level
// lies in chunks that shrink in place (row_chunks.h), so that a top-level
// node's row is its chunk's first row plus its slot there: a deletion near
// the top of a million entries moves and renumbers the rest of one chunk, not
// every row after it, and while the playlist's writer holds a snapshot it
// copies a few dozen kilobytes, not the whole tree. A snapshot may be read on another
// thread (the playlist's writer) while the tree it came from goes on
// changing on its own: a shared chunk is never written, and the last owner's
// reads come before a change that finds it alone again.

#include "program_text.h"
#include "row_chunks.h"
#include "shared_chunks.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sollumo::playlist {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX; // "the root": parent of top-level nodes

class PlaylistTree {
public:
    PlaylistTree();
    PlaylistTree(const PlaylistTree&) = delete;
    PlaylistTree& operator=(const PlaylistTree&) = delete;
    // A moved-from tree is empty and usable.
    PlaylistTree(PlaylistTree&& other) noexcept;
    PlaylistTree& operator=(PlaylistTree&& other) noexcept;
    ~PlaylistTree();

    // The tree as it stands, sharing this one's nodes (see above). O(1).
    PlaylistTree snapshot() const;

    // Number of all nodes at all levels. O(1).
    std::size_t count() const noexcept { return d_->count; }
    bool empty() const noexcept { return count() == 0; }

    // Children of parent (kNoNode: the top level). O(1); child() of the top
    // level, once removals have moved rows between its chunks, O(log chunks).
    int childCount(NodeId parent) const;
    NodeId child(NodeId parent, int row) const;
    NodeId parent(NodeId node) const;   // kNoNode for a top-level node
    int row(NodeId node) const;         // index among its siblings, O(1)
    int level(NodeId node) const;       // 0 at the top; O(depth)

    text::ProgramTextView text(NodeId node) const;
    void setText(NodeId node, text::ProgramTextView text);

    // Appends a node as the last child of parent (kNoNode: last top-level node).
    NodeId append(NodeId parent, text::ProgramTextView text);

    // Removes node with all its descendants. Iterative. Returns how many nodes
    // left the tree (the node and its descendants); count() gives the rest.
    // Later siblings move up one row.
    std::size_t remove(NodeId node);
    // Removes every node.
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

private:
    // One record per node, split into parallel arrays (parent, row, text
    // offset and length, index of its child list), and a child list only for
    // nodes that have children. The texts of each chunk of node slots lie
    // back to back in one block of their own (the offset counts from its
    // start), so a node's text changes only its own chunk's block. A million
    // nodes with 80-byte paths then cost about 24 bytes each beside their
    // text.
    //
    // A removed node's slot joins a free chain threaded through row; its text
    // becomes garbage in its block, which is compacted once its garbage
    // outweighs its live texts.
    struct Data {
        SharedChunks<NodeId> parent;
        // A child's row among its siblings; a top-level node's place in
        // topLevel (its chunk and slot there); for free slots, the free
        // chain's link.
        SharedChunks<std::uint32_t> row;
        SharedChunks<std::uint32_t> textOffset;
        SharedChunks<std::uint32_t> textLength;
        SharedChunks<std::uint32_t> childList; // index into lists, or none

        RowChunks<NodeId> topLevel;
        SharedChunks<std::vector<NodeId>> lists;
        std::vector<std::uint32_t> freeLists;

        // Block b holds the texts of slots b * kChunk up to the next chunk.
        std::vector<std::shared_ptr<std::string>> blocks;
        std::vector<std::size_t> blockGarbage;
        std::size_t garbage = 0;      // of all blocks together
        std::size_t blockReserve = 0; // bytes a new block reserves (bulk loads)

        NodeId freeHead = kNoNode;
        std::size_t count = 0;
    };
    static constexpr std::size_t kChunk = SharedChunks<NodeId>::kChunk;

    static const std::shared_ptr<Data>& emptyData() noexcept;
    explicit PlaylistTree(std::shared_ptr<Data> d) noexcept : d_(std::move(d)) {}
    // Makes the tables of chunks this tree's own before a change.
    void detach();
    // Block b for writing, made this tree's own.
    std::string& writeBlock(std::size_t b);
    // Whether text lies in block b, where a change may move or free it.
    bool inBlock(std::size_t b, std::string_view text) const noexcept;

    bool live(NodeId n) const noexcept;
    void check(NodeId n) const;
    std::vector<NodeId>& ensureChildren(NodeId p); // p is a node, not the root
    void releaseChildren(NodeId n);
    // Adds text to the block of slot n; returns its offset there.
    std::uint32_t store(NodeId n, std::string_view text);
    std::string_view textOf(NodeId n) const;
    void addGarbage(std::size_t b, std::size_t bytes);
    void compact(std::size_t b);
    void maybeCompact(std::size_t b);

    std::shared_ptr<Data> d_; // never null; empty trees share one Data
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
