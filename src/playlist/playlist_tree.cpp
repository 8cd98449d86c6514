/*
 * Keeps the playlist's nodes in parallel arrays indexed by node id, and their texts in one shared
 * string block per chunk of ids. A change first checks the id, then makes the tables its own
 * through detach(); the private helpers that write rely on that having been done. Texts are only
 * appended or overwritten in place, and the bytes left behind are counted as garbage until a block
 * is worth compacting. Freed slots and freed child lists go on chains of their own and are used
 * again before the arrays grow. Reads go straight to the arrays and share them with snapshots.
 */
#include "playlist_tree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace sollumo::playlist {
namespace {
// Stands in childList for a node without children, so that a leaf costs no list.
constexpr std::uint32_t kNoList = UINT32_MAX;
// One below kNoNode, so a free slot is never taken for a top-level node. append() stops before an
// id could reach this value.
constexpr NodeId kFreeSlot = UINT32_MAX - 1; // parent of a slot on the free chain
} // namespace

// The one empty Data every new, cleared or moved-from tree starts with; the
// first change copies it.
const std::shared_ptr<PlaylistTree::Data>& PlaylistTree::emptyData() noexcept
{
    // The static holds a reference itself, so a tree on this Data sees a count of at least 2 and
    // detach() copies it before a write.
    static const auto empty = std::make_shared<Data>();
    return empty;
}

PlaylistTree::PlaylistTree() : d_(emptyData()) {}
// The source gets the empty Data rather than a null pointer, since every method reads d_ without a
// test.
PlaylistTree::PlaylistTree(PlaylistTree&& other) noexcept : d_(std::exchange(other.d_, emptyData())) {}
PlaylistTree& PlaylistTree::operator=(PlaylistTree&& other) noexcept
{
    // Moving a tree onto itself keeps its nodes: the exchange hands back the old pointer, which is
    // then assigned again.
    d_ = std::exchange(other.d_, emptyData());
    return *this;
}
PlaylistTree::~PlaylistTree() = default;

// Copies one pointer. The count above 1 is what makes the next change on either side copy its
// tables.
PlaylistTree PlaylistTree::snapshot() const { return PlaylistTree(d_); }

void PlaylistTree::detach()
{
    // A count of 1 cannot rise meanwhile: only this tree could hand out another reference, and it
    // belongs to one thread at a time.
    if (d_.use_count() == 1) {
        // Alone, or alone again: another thread's snapshot let go with a
        // release, and this fence orders its last reads before our writes.
        std::atomic_thread_fence(std::memory_order_acquire);
        return;
    }
    // The tables only: the chunks stay shared until written.
    d_ = std::make_shared<Data>(*d_);
}

// Call detach() first: this replaces an entry in the table of blocks, which a snapshot may
// otherwise share. Views into the block may dangle afterwards.
std::string& PlaylistTree::writeBlock(std::size_t b)
{
    std::shared_ptr<std::string>& block = d_->blocks[b];
    if (block.use_count() == 1)
        std::atomic_thread_fence(std::memory_order_acquire); // as in detach()
    else
        block = std::make_shared<std::string>(*block);
    return *block;
}

bool PlaylistTree::inBlock(std::size_t b, std::string_view text) const noexcept
{
    // append() asks about a block that does not exist yet when its slot opens a new chunk. An
    // empty text has no bytes to lose.
    if (b >= d_->blocks.size() || text.empty())
        return false;
    const std::string& block = *d_->blocks[b];
    return text.data() >= block.data() && text.data() < block.data() + block.size();
}

// A removed node's id still lies within the arrays, so the size alone does not tell; kNoNode lies
// beyond them and is not live.
bool PlaylistTree::live(NodeId n) const noexcept { return n < d_->parent.size() && d_->parent[n] != kFreeSlot; }

void PlaylistTree::check(NodeId n) const
{
    if (!live(n))
        throw std::out_of_range("playlist node id");
}

// The reference holds only until lists changes again. A reused list is empty, because
// releaseChildren() emptied it before putting its index on freeLists.
std::vector<NodeId>& PlaylistTree::ensureChildren(NodeId p)
{
    if (d_->childList[p] == kNoList) {
        if (!d_->freeLists.empty()) {
            d_->childList.write(p) = d_->freeLists.back();
            d_->freeLists.pop_back();
        } else {
            d_->childList.write(p) = static_cast<std::uint32_t>(d_->lists.size());
            d_->lists.push_back({});
        }
    }
    return d_->lists.write(d_->childList[p]);
}

void PlaylistTree::releaseChildren(NodeId n)
{
    const std::uint32_t l = d_->childList[n];
    if (l == kNoList)
        return;
    // Swapping with a temporary gives the heap memory back; clear() would keep the capacity.
    std::vector<NodeId>().swap(d_->lists.write(l));
    d_->freeLists.push_back(l);
    d_->childList.write(n) = kNoList;
}

// The caller makes sure that text does not lie in this block and records the offset itself. Block
// b must exist, though slot n need not yet.
std::uint32_t PlaylistTree::store(NodeId n, std::string_view text)
{
    const std::size_t b = n / kChunk;
    // Offsets are 32 bits wide, so the limit holds for each block. With a block 100 bytes short of
    // it and 1,000 bytes of garbage, a text of 200 bytes fits only after compaction.
    if (text.size() > UINT32_MAX || d_->blocks[b]->size() + text.size() > UINT32_MAX) {
        compact(b);
        if (text.size() > UINT32_MAX || d_->blocks[b]->size() + text.size() > UINT32_MAX)
            throw std::length_error("playlist texts exceed 4 GiB");
    }
    std::string& block = writeBlock(b);
    const auto offset = static_cast<std::uint32_t>(block.size());
    block.append(text);
    return offset;
}

// The view points into the block, so it must not be kept across a change to the tree.
std::string_view PlaylistTree::textOf(NodeId n) const
{
    return {d_->blocks[n / kChunk]->data() + d_->textOffset[n], d_->textLength[n]};
}

// Both counts move together: compact() relies on the block's count, textBytes() on the total.
void PlaylistTree::addGarbage(std::size_t b, std::size_t bytes)
{
    d_->blockGarbage[b] += bytes;
    d_->garbage += bytes;
}

// Copies the live texts in slot order and rewrites their offsets. With 10 garbage bytes at 0, a
// text of 20 at 10 and one of 5 at 30, the texts move to 0 and 20 and the block shrinks from 35 to
// 25 bytes.
void PlaylistTree::compact(std::size_t b)
{
    // A new block, never the old one rewritten: a snapshot may still read it.
    if (b >= d_->textOffset.chunkCount())
        return; // the block of slots yet to come, empty
    const std::string& old = *d_->blocks[b];
    auto next = std::make_shared<std::string>();
    next->reserve(old.size() - d_->blockGarbage[b]);
    std::vector<std::uint32_t>& offsets = d_->textOffset.writeChunk(b);
    const std::size_t first = b * kChunk;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const auto n = static_cast<NodeId>(first + i);
        if (d_->parent[n] == kFreeSlot)
            continue;
        // Read before the next line overwrites it with the text's new place.
        const std::size_t offset = offsets[i];
        offsets[i] = static_cast<std::uint32_t>(next->size());
        next->append(old, offset, d_->textLength[n]);
    }
    d_->blocks[b] = std::move(next);
    d_->garbage -= d_->blockGarbage[b];
    d_->blockGarbage[b] = 0;
}

void PlaylistTree::maybeCompact(std::size_t b)
{
    // A block of 10,000 bytes stays with 5,000 of garbage and is compacted at 5,001. So a
    // compaction never copies more bytes than it drops, and the fixed floor spares small blocks.
    if (d_->blockGarbage[b] > 4096 && d_->blockGarbage[b] > d_->blocks[b]->size() / 2)
        compact(b);
}

bool PlaylistTree::contains(NodeId node) const noexcept { return live(node); }

int PlaylistTree::childCount(NodeId parent) const
{
    // The root is answered before check(), which would throw for kNoNode.
    if (parent == kNoNode)
        return static_cast<int>(d_->topLevel.size());
    check(parent);
    const std::uint32_t l = d_->childList[parent];
    return l == kNoList ? 0 : static_cast<int>(d_->lists[l].size());
}

// A row out of range gives kNoNode, while a parent that is not in the tree throws.
NodeId PlaylistTree::child(NodeId parent, int row) const
{
    if (row < 0)
        return kNoNode;
    const auto r = static_cast<std::size_t>(row);
    if (parent == kNoNode)
        return r < d_->topLevel.size() ? d_->topLevel[r] : kNoNode;
    check(parent);
    const std::uint32_t l = d_->childList[parent];
    if (l == kNoList || r >= d_->lists[l].size())
        return kNoNode;
    return d_->lists[l][r];
}

NodeId PlaylistTree::parent(NodeId node) const
{
    check(node);
    return d_->parent[node];
}

int PlaylistTree::row(NodeId node) const
{
    check(node);
    const std::uint32_t row = d_->row[node];
    // For a top-level node the stored value is a place in topLevel, not a row, and must be
    // translated; a child's value is its row already.
    return static_cast<int>(d_->parent[node] == kNoNode ? d_->topLevel.rowOf(row) : row);
}

int PlaylistTree::level(NodeId node) const
{
    check(node);
    int depth = 0;
    for (NodeId n = d_->parent[node]; n != kNoNode; n = d_->parent[n])
        ++depth;
    return depth;
}

text::ProgramTextView PlaylistTree::text(NodeId node) const
{
    check(node);
    return text::ProgramTextView::adopt(textOf(node));
}

void PlaylistTree::setText(NodeId node, text::ProgramTextView programText)
{
    check(node);
    std::string_view text = programText.stored();
    const std::size_t b = node / kChunk;
    // text may point into the node's own block, which writing may copy or
    // move, and compacting replace.
    std::string copy;
    // Only the node's own block matters, as the other blocks are not written here. The copy is
    // taken before anything changes.
    if (inBlock(b, text))
        text = copy.assign(text);
    detach();
    const std::uint32_t oldLength = d_->textLength[node];
    // A text that fits goes over the old one at the same offset: 30 bytes over 50 leave 20 of
    // garbage.
    if (text.size() <= oldLength) {
        std::string& block = writeBlock(b);
        std::memcpy(block.data() + d_->textOffset[node], text.data(), text.size());
        addGarbage(b, oldLength - text.size());
        d_->textLength.write(node) = static_cast<std::uint32_t>(text.size());
    } else {
        addGarbage(b, oldLength);
        d_->textLength.write(node) = 0; // compaction in store() must not copy the old text
        const std::uint32_t offset = store(node, text);
        // Set after store(), whose compaction may rewrite this chunk's offsets.
        d_->textOffset.write(node) = offset;
        d_->textLength.write(node) = static_cast<std::uint32_t>(text.size());
    }
    maybeCompact(b);
}

NodeId PlaylistTree::append(NodeId parent, text::ProgramTextView programText)
{
    std::string_view text = programText.stored();
    if (parent != kNoNode)
        check(parent);
    // The slot the node takes: the first free one, or a new one at the end.
    const bool fresh = d_->freeHead == kNoNode;
    // Free slots are taken from the head of the chain, so the id removed last is reused first.
    const NodeId n = fresh ? static_cast<NodeId>(d_->parent.size()) : d_->freeHead;
    if (fresh && d_->parent.size() >= kFreeSlot)
        throw std::length_error("playlist holds too many nodes");
    const std::size_t b = n / kChunk;
    // text may point into that slot's block, which writing may copy or move.
    std::string copy;
    if (inBlock(b, text))
        text = copy.assign(text);
    detach();
    // Happens when a new slot is the first of its chunk. If store() then throws, the empty block
    // stays and the next append finds it.
    if (b == d_->blocks.size()) {
        d_->blocks.push_back(std::make_shared<std::string>());
        d_->blocks.back()->reserve(d_->blockReserve);
        d_->blockGarbage.push_back(0);
    }
    // Stored first: where it throws, the tree is as it was.
    const std::uint32_t offset = store(n, text);

    // Placeholders only: the writes further down fill new and reused slots alike.
    if (fresh) {
        d_->parent.push_back(kNoNode);
        d_->row.push_back(0);
        d_->textOffset.push_back(0);
        d_->textLength.push_back(0);
        d_->childList.push_back(kNoList);
    } else {
        // The slot's row holds the next free slot; it must be read before row gets the node's
        // place.
        d_->freeHead = d_->row[n];
    }
    std::uint32_t place = 0;
    if (parent == kNoNode) {
        // topLevel calls back for nodes whose place changes, so that their stored rows stay true.
        place = d_->topLevel.push_back(n, [this](NodeId moved, std::uint32_t at) { d_->row.write(moved) = at; });
    } else {
        std::vector<NodeId>& siblings = ensureChildren(parent);
        place = static_cast<std::uint32_t>(siblings.size());
        siblings.push_back(n);
    }
    d_->parent.write(n) = parent;
    d_->row.write(n) = place;
    d_->textOffset.write(n) = offset;
    d_->textLength.write(n) = static_cast<std::uint32_t>(text.size());
    d_->childList.write(n) = kNoList;
    ++d_->count;
    return n;
}

std::size_t PlaylistTree::remove(NodeId node)
{
    check(node);
    detach();

    // Out of its siblings; the later ones move up a row.
    const NodeId up = d_->parent[node];
    // A place in topLevel for a top-level node, otherwise an index into the parent's list.
    const std::uint32_t at = d_->row[node];
    if (up == kNoNode) {
        d_->topLevel.erase(at, [this](NodeId moved, std::uint32_t place) { d_->row.write(moved) = place; });
    } else {
        std::vector<NodeId>& siblings = d_->lists.write(d_->childList[up]);
        siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(at));
        // Removing row 1 of four children turns rows 2 and 3 into 1 and 2.
        for (std::size_t r = at; r < siblings.size(); ++r)
            d_->row.write(siblings[r]) = static_cast<std::uint32_t>(r);
        // A node whose last child goes becomes a leaf again and its list can serve another node.
        if (siblings.empty())
            releaseChildren(up);
    }

    // The subtree's nodes go through a work list on the heap, not the stack.
    std::size_t removed = 0;
    std::vector<NodeId> work{node};
    std::vector<std::size_t> blocks; // whose texts became garbage
    while (!work.empty()) {
        const NodeId n = work.back();
        work.pop_back();
        if (d_->childList[n] != kNoList) {
            // The children are copied to the work list before releaseChildren() empties the list
            // this refers to.
            const std::vector<NodeId>& kids = d_->lists[d_->childList[n]];
            work.insert(work.end(), kids.begin(), kids.end());
            releaseChildren(n);
        }
        const std::size_t b = n / kChunk;
        addGarbage(b, d_->textLength[n]);
        // Skips runs of the same block cheaply; repeats further apart are dropped by the sort
        // below.
        if (blocks.empty() || blocks.back() != b)
            blocks.push_back(b);
        d_->textLength.write(n) = 0;
        d_->parent.write(n) = kFreeSlot;
        // Pushes the slot on the free chain: after freeing 5 and then 9, the chain runs 9, 5.
        d_->row.write(n) = d_->freeHead;
        d_->freeHead = n;
        ++removed;
    }
    d_->count -= removed;
    if (d_->count == 0) {
        // With no node left, the slots, free chains and blocks go at once instead of being
        // compacted.
        clear();
    } else {
        std::sort(blocks.begin(), blocks.end());
        blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
        // Compaction waits for the end of the walk, so a block is copied at most once however many
        // of its texts went.
        for (const std::size_t b : blocks)
            maybeCompact(b);
    }
    return removed;
}

// Snapshots keep the old Data alive for themselves. What reserve() set aside is lost too, so a
// bulk load reserves after clearing.
void PlaylistTree::clear()
{
    // Plain arrays: dropping them needs no walk, however deep the tree was.
    d_ = emptyData();
}

// Chunks and blocks shared with a snapshot count in full for each tree. As an example of the
// rounding, 100 bytes cost 112.
std::size_t PlaylistTree::memoryUsage() const noexcept
{
    // A heap block costs its bytes rounded to 16 plus an 8-byte header (glibc).
    auto block = [](std::size_t bytes) -> std::size_t { return bytes ? ((bytes + 8 + 15) & ~std::size_t(15)) : 0; };
    // A chunk is one block for its shared owner's count and its vector, and
    // one for its elements.
    constexpr std::size_t kShared = 16;
    auto chunks = [&](const auto& array) {
        using Chunk = std::remove_cvref_t<decltype(array.chunk(0))>;
        std::size_t bytes = block(array.tableCapacity() * sizeof(std::shared_ptr<Chunk>));
        for (std::size_t c = 0; c < array.chunkCount(); ++c)
            bytes += block(kShared + sizeof(Chunk)) + block(array.chunk(c).capacity() * sizeof(typename Chunk::value_type));
        return bytes;
    };
    std::size_t total = block(kShared + sizeof(Data));
    total += chunks(d_->parent) + chunks(d_->row) + chunks(d_->textOffset) + chunks(d_->textLength);
    total += chunks(d_->childList) + chunks(d_->topLevel) + chunks(d_->lists);
    total += block(d_->topLevel.firstRowsCapacity() * sizeof(std::uint32_t));
    for (std::size_t c = 0; c < d_->lists.chunkCount(); ++c) {
        for (const auto& l : d_->lists.chunk(c))
            total += block(l.capacity() * sizeof(NodeId));
    }
    total += block(d_->freeLists.capacity() * sizeof(std::uint32_t));
    total += block(d_->blocks.capacity() * sizeof(std::shared_ptr<std::string>));
    total += block(d_->blockGarbage.capacity() * sizeof(std::size_t));
    // The extra byte is the string's terminator.
    for (const auto& b : d_->blocks)
        total += block(kShared + sizeof(std::string)) + block(b->capacity() + 1);
    return total;
}

std::size_t PlaylistTree::textBytes() const noexcept
{
    std::size_t bytes = 0;
    for (const auto& b : d_->blocks)
        bytes += b->size();
    return bytes - d_->garbage;
}

void PlaylistTree::shrinkToFit()
{
    // Shrinking copies; worth it only where much was reserved in vain. Only
    // a last chunk can be part full.
    detach();
    // With room for 4,096 and 3,600 in use, the 496 spare stay, being no more than 512; with 3,500
    // in use they are given back.
    auto trim = [](auto& container) {
        if (container.capacity() - container.size() > container.capacity() / 8)
            container.shrink_to_fit();
    };
    auto trimLast = [&](auto& array) {
        if (array.chunkCount() > 0)
            trim(array.writeChunk(array.chunkCount() - 1));
    };
    trimLast(d_->parent);
    trimLast(d_->row);
    trimLast(d_->textOffset);
    trimLast(d_->textLength);
    trimLast(d_->childList);
    trimLast(d_->topLevel);
    trimLast(d_->lists);
    // Unlike the node arrays, a child list in any chunk may have spare room, so all chunks are
    // visited.
    for (std::size_t c = 0; c < d_->lists.chunkCount(); ++c) {
        for (auto& l : d_->lists.writeChunk(c))
            trim(l);
    }
    for (std::size_t b = 0; b < d_->blocks.size(); ++b) {
        // Tested on the shared block first, as writeBlock() would copy one that a snapshot holds.
        if (d_->blocks[b]->capacity() - d_->blocks[b]->size() > d_->blocks[b]->capacity() / 8)
            writeBlock(b).shrink_to_fit();
    }
    // Blocks added later grow as needed rather than by the finished load's estimate.
    d_->blockReserve = 0;
}

// For 10,000 nodes and 800,000 bytes the average is 80, so a new block reserves 80 times kChunk,
// capped at the 800,000. Zero nodes reserve nothing, which also avoids a division by zero.
void PlaylistTree::reserve(std::size_t nodes, std::size_t textBytes)
{
    detach();
    d_->parent.reserve(nodes);
    d_->row.reserve(nodes);
    d_->textOffset.reserve(nodes);
    d_->textLength.reserve(nodes);
    d_->childList.reserve(nodes);
    // Rounded up, so that a part-filled last chunk has its block counted.
    d_->blocks.reserve((nodes + kChunk - 1) / kChunk);
    d_->blockGarbage.reserve((nodes + kChunk - 1) / kChunk);
    // Each new block takes room for a full chunk of texts of the average size.
    d_->blockReserve = nodes ? std::min(textBytes, textBytes / nodes * kChunk) : 0;
}

} // namespace sollumo::playlist
