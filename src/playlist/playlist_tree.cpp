#include "playlist_tree.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace sollumo::playlist {
namespace {
constexpr std::uint32_t kNoList = UINT32_MAX;
constexpr NodeId kFreeSlot = UINT32_MAX - 1; // parent of a slot on the free chain
} // namespace

// The one empty Data every new, cleared or moved-from tree starts with; the
// first change copies it.
const std::shared_ptr<PlaylistTree::Data>& PlaylistTree::emptyData() noexcept
{
    static const auto empty = std::make_shared<Data>();
    return empty;
}

PlaylistTree::PlaylistTree() : d_(emptyData()) {}
PlaylistTree::PlaylistTree(PlaylistTree&& other) noexcept : d_(std::exchange(other.d_, emptyData())) {}
PlaylistTree& PlaylistTree::operator=(PlaylistTree&& other) noexcept
{
    d_ = std::exchange(other.d_, emptyData());
    return *this;
}
PlaylistTree::~PlaylistTree() = default;

PlaylistTree PlaylistTree::snapshot() const { return PlaylistTree(d_); }

void PlaylistTree::detach()
{
    if (d_.use_count() == 1) {
        // Alone, or alone again: another thread's snapshot let go with a
        // release, and this fence orders its last reads before our writes.
        std::atomic_thread_fence(std::memory_order_acquire);
        return;
    }
    d_ = std::make_shared<Data>(*d_);
}

bool PlaylistTree::inArena(std::string_view text) const noexcept
{
    const char* arena = d_->arena.data();
    return !text.empty() && text.data() >= arena && text.data() < arena + d_->arena.size();
}

bool PlaylistTree::live(NodeId n) const noexcept { return n < d_->parent.size() && d_->parent[n] != kFreeSlot; }

void PlaylistTree::check(NodeId n) const
{
    if (!live(n))
        throw std::out_of_range("playlist node id");
}

const std::vector<NodeId>* PlaylistTree::childrenOf(NodeId p) const
{
    if (p == kNoNode)
        return &d_->topLevel;
    check(p);
    return d_->childList[p] == kNoList ? nullptr : &d_->lists[d_->childList[p]];
}

std::vector<NodeId>& PlaylistTree::ensureChildren(NodeId p)
{
    if (p == kNoNode)
        return d_->topLevel;
    if (d_->childList[p] == kNoList) {
        if (!d_->freeLists.empty()) {
            d_->childList[p] = d_->freeLists.back();
            d_->freeLists.pop_back();
        } else {
            d_->childList[p] = static_cast<std::uint32_t>(d_->lists.size());
            d_->lists.emplace_back();
        }
    }
    return d_->lists[d_->childList[p]];
}

void PlaylistTree::releaseChildren(NodeId n)
{
    const std::uint32_t l = d_->childList[n];
    if (l == kNoList)
        return;
    std::vector<NodeId>().swap(d_->lists[l]);
    d_->freeLists.push_back(l);
    d_->childList[n] = kNoList;
}

std::pair<std::uint32_t, std::uint32_t> PlaylistTree::store(std::string_view text)
{
    if (text.size() > UINT32_MAX || d_->arena.size() + text.size() > UINT32_MAX) {
        compact();
        if (text.size() > UINT32_MAX || d_->arena.size() + text.size() > UINT32_MAX)
            throw std::length_error("playlist texts exceed 4 GiB");
    }
    const auto offset = static_cast<std::uint32_t>(d_->arena.size());
    d_->arena.append(text);
    return {offset, static_cast<std::uint32_t>(text.size())};
}

std::string_view PlaylistTree::textOf(NodeId n) const
{
    return {d_->arena.data() + d_->textOffset[n], d_->textLength[n]};
}

void PlaylistTree::compact()
{
    std::string next;
    next.reserve(d_->arena.size() - d_->garbage);
    for (NodeId n = 0; n < d_->parent.size(); ++n) {
        if (d_->parent[n] == kFreeSlot)
            continue;
        const auto offset = static_cast<std::uint32_t>(next.size());
        next.append(textOf(n));
        d_->textOffset[n] = offset;
    }
    d_->arena.swap(next);
    d_->garbage = 0;
}

void PlaylistTree::maybeCompact()
{
    if (d_->garbage > (1u << 16) && d_->garbage > d_->arena.size() / 2)
        compact();
}

bool PlaylistTree::contains(NodeId node) const noexcept { return live(node); }

int PlaylistTree::childCount(NodeId parent) const
{
    const auto* c = childrenOf(parent);
    return c ? static_cast<int>(c->size()) : 0;
}

NodeId PlaylistTree::child(NodeId parent, int row) const
{
    const auto* c = childrenOf(parent);
    if (!c || row < 0 || static_cast<std::size_t>(row) >= c->size())
        return kNoNode;
    return (*c)[static_cast<std::size_t>(row)];
}

NodeId PlaylistTree::parent(NodeId node) const
{
    check(node);
    return d_->parent[node];
}

int PlaylistTree::row(NodeId node) const
{
    check(node);
    return static_cast<int>(d_->row[node]);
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
    // text may point into the arena, which detaching may free and store()
    // may move.
    std::string copy;
    if (inArena(text))
        text = copy.assign(text);
    detach();
    if (text.size() <= d_->textLength[node]) {
        std::memcpy(d_->arena.data() + d_->textOffset[node], text.data(), text.size());
        d_->garbage += d_->textLength[node] - text.size();
        d_->textLength[node] = static_cast<std::uint32_t>(text.size());
    } else {
        d_->garbage += d_->textLength[node];
        d_->textLength[node] = 0; // compaction in store() must not copy the old text
        const auto [offset, length] = store(text);
        d_->textOffset[node] = offset;
        d_->textLength[node] = length;
    }
    maybeCompact();
}

NodeId PlaylistTree::append(NodeId parent, text::ProgramTextView programText)
{
    std::string_view text = programText.stored();
    if (parent != kNoNode)
        check(parent);
    // text may point into the arena, which detaching may free and store()
    // may move.
    std::string copy;
    if (inArena(text))
        text = copy.assign(text);
    detach();
    const auto [offset, length] = store(text);

    NodeId n;
    if (d_->freeHead != kNoNode) {
        n = d_->freeHead;
        d_->freeHead = d_->row[n];
    } else {
        if (d_->parent.size() >= kFreeSlot)
            throw std::length_error("playlist holds too many nodes");
        n = static_cast<NodeId>(d_->parent.size());
        d_->parent.push_back(kNoNode);
        d_->row.push_back(0);
        d_->textOffset.push_back(0);
        d_->textLength.push_back(0);
        d_->childList.push_back(kNoList);
    }
    auto& siblings = ensureChildren(parent);
    d_->parent[n] = parent;
    d_->row[n] = static_cast<std::uint32_t>(siblings.size());
    d_->textOffset[n] = offset;
    d_->textLength[n] = length;
    d_->childList[n] = kNoList;
    siblings.push_back(n);
    ++d_->count;
    return n;
}

std::size_t PlaylistTree::remove(NodeId node)
{
    check(node);
    detach();

    const NodeId up = d_->parent[node];
    auto& siblings = ensureChildren(up);
    siblings.erase(siblings.begin() + d_->row[node]);
    for (std::size_t r = d_->row[node]; r < siblings.size(); ++r)
        d_->row[siblings[r]] = static_cast<std::uint32_t>(r);
    if (siblings.empty() && up != kNoNode)
        releaseChildren(up);

    // The subtree's nodes go through a work list on the heap, not the stack.
    std::size_t removed = 0;
    std::vector<NodeId> work{node};
    while (!work.empty()) {
        const NodeId n = work.back();
        work.pop_back();
        if (d_->childList[n] != kNoList) {
            const auto& kids = d_->lists[d_->childList[n]];
            work.insert(work.end(), kids.begin(), kids.end());
            releaseChildren(n);
        }
        d_->garbage += d_->textLength[n];
        d_->textLength[n] = 0;
        d_->parent[n] = kFreeSlot;
        d_->row[n] = d_->freeHead;
        d_->freeHead = n;
        ++removed;
    }
    d_->count -= removed;
    if (d_->count == 0)
        clear();
    else
        maybeCompact();
    return removed;
}

void PlaylistTree::clear()
{
    // Plain arrays: dropping them needs no walk, however deep the tree was.
    d_ = emptyData();
}

std::size_t PlaylistTree::memoryUsage() const noexcept
{
    // A heap block costs its bytes rounded to 16 plus an 8-byte header (glibc).
    auto block = [](std::size_t bytes) -> std::size_t { return bytes ? ((bytes + 8 + 15) & ~std::size_t(15)) : 0; };
    std::size_t total = sizeof(Data);
    total += block(d_->parent.capacity() * sizeof(NodeId));
    total += block(d_->row.capacity() * sizeof(std::uint32_t));
    total += block(d_->textOffset.capacity() * sizeof(std::uint32_t));
    total += block(d_->textLength.capacity() * sizeof(std::uint32_t));
    total += block(d_->childList.capacity() * sizeof(std::uint32_t));
    total += block(d_->topLevel.capacity() * sizeof(NodeId));
    total += block(d_->lists.capacity() * sizeof(std::vector<NodeId>));
    for (const auto& l : d_->lists)
        total += block(l.capacity() * sizeof(NodeId));
    total += block(d_->freeLists.capacity() * sizeof(std::uint32_t));
    total += block(d_->arena.capacity() + 1);
    return total;
}

std::size_t PlaylistTree::textBytes() const noexcept { return d_->arena.size() - d_->garbage; }

void PlaylistTree::shrinkToFit()
{
    // Shrinking copies; worth it only where much was reserved in vain.
    detach();
    auto trim = [](auto& container) {
        if (container.capacity() - container.size() > container.capacity() / 8)
            container.shrink_to_fit();
    };
    trim(d_->parent);
    trim(d_->row);
    trim(d_->textOffset);
    trim(d_->textLength);
    trim(d_->childList);
    trim(d_->topLevel);
    trim(d_->lists);
    for (auto& l : d_->lists)
        trim(l);
    trim(d_->arena);
}

void PlaylistTree::reserve(std::size_t nodes, std::size_t textBytes)
{
    detach();
    d_->parent.reserve(nodes);
    d_->row.reserve(nodes);
    d_->textOffset.reserve(nodes);
    d_->textLength.reserve(nodes);
    d_->childList.reserve(nodes);
    d_->arena.reserve(textBytes);
}

} // namespace sollumo::playlist
