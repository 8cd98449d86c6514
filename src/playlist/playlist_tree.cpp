#include "playlist_tree.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// Layout: one record per node, split into parallel arrays (parent, row, text
// offset and length, index of its child list), the texts back to back in one
// arena, and a child list only for nodes that have children. A million nodes
// with 80-byte paths then cost about 24 bytes each beside their text.
//
// A removed node's slot joins a free chain threaded through row_; its text
// becomes garbage in the arena, which is compacted once garbage outweighs the
// live texts.

namespace sollumo::playlist {
namespace {
constexpr std::uint32_t kNoList = UINT32_MAX;
constexpr NodeId kFreeSlot = UINT32_MAX - 1; // parent_ of a slot on the free chain
} // namespace

struct PlaylistTree::Impl {
    std::vector<NodeId> parent;
    std::vector<std::uint32_t> row;       // free chain link for free slots
    std::vector<std::uint32_t> textOffset;
    std::vector<std::uint32_t> textLength;
    std::vector<std::uint32_t> childList; // index into lists, or kNoList

    std::vector<NodeId> topLevel;
    std::vector<std::vector<NodeId>> lists;
    std::vector<std::uint32_t> freeLists;

    std::string arena;
    std::size_t garbage = 0;

    NodeId freeHead = kNoNode;
    std::size_t count = 0;

    std::string pendingBackup;

    static const Impl& empty();

    bool live(NodeId n) const noexcept { return n < parent.size() && parent[n] != kFreeSlot; }

    void check(NodeId n) const
    {
        if (!live(n))
            throw std::out_of_range("playlist node id");
    }

    const std::vector<NodeId>* childrenOf(NodeId p) const
    {
        if (p == kNoNode)
            return &topLevel;
        check(p);
        return childList[p] == kNoList ? nullptr : &lists[childList[p]];
    }

    std::vector<NodeId>& ensureChildren(NodeId p)
    {
        if (p == kNoNode)
            return topLevel;
        if (childList[p] == kNoList) {
            if (!freeLists.empty()) {
                childList[p] = freeLists.back();
                freeLists.pop_back();
            } else {
                childList[p] = static_cast<std::uint32_t>(lists.size());
                lists.emplace_back();
            }
        }
        return lists[childList[p]];
    }

    void releaseChildren(NodeId n)
    {
        const std::uint32_t l = childList[n];
        if (l == kNoList)
            return;
        std::vector<NodeId>().swap(lists[l]);
        freeLists.push_back(l);
        childList[n] = kNoList;
    }

    std::pair<std::uint32_t, std::uint32_t> store(std::string_view text)
    {
        if (text.size() > UINT32_MAX || arena.size() + text.size() > UINT32_MAX) {
            compact();
            if (text.size() > UINT32_MAX || arena.size() + text.size() > UINT32_MAX)
                throw std::length_error("playlist texts exceed 4 GiB");
        }
        const auto offset = static_cast<std::uint32_t>(arena.size());
        arena.append(text);
        return {offset, static_cast<std::uint32_t>(text.size())};
    }

    std::string_view textOf(NodeId n) const { return {arena.data() + textOffset[n], textLength[n]}; }

    void compact()
    {
        std::string next;
        next.reserve(arena.size() - garbage);
        for (NodeId n = 0; n < parent.size(); ++n) {
            if (parent[n] == kFreeSlot)
                continue;
            const auto offset = static_cast<std::uint32_t>(next.size());
            next.append(textOf(n));
            textOffset[n] = offset;
        }
        arena.swap(next);
        garbage = 0;
    }

    void maybeCompact()
    {
        if (garbage > (1u << 16) && garbage > arena.size() / 2)
            compact();
    }
};

PlaylistTree::PlaylistTree() : impl_(new Impl) {}
PlaylistTree::~PlaylistTree() { delete impl_; }

PlaylistTree::PlaylistTree(PlaylistTree&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}

PlaylistTree& PlaylistTree::operator=(PlaylistTree&& other) noexcept
{
    std::swap(impl_, other.impl_);
    return *this;
}

// A moved-from tree has no Impl; it reads as empty and gets a new one when
// written to.
const PlaylistTree::Impl& PlaylistTree::Impl::empty()
{
    static const Impl none;
    return none;
}

std::size_t PlaylistTree::count() const noexcept { return impl_ ? impl_->count : 0; }

bool PlaylistTree::contains(NodeId node) const noexcept { return impl_ && impl_->live(node); }

int PlaylistTree::childCount(NodeId parent) const
{
    const auto* c = (impl_ ? *impl_ : Impl::empty()).childrenOf(parent);
    return c ? static_cast<int>(c->size()) : 0;
}

NodeId PlaylistTree::child(NodeId parent, int row) const
{
    const auto* c = (impl_ ? *impl_ : Impl::empty()).childrenOf(parent);
    if (!c || row < 0 || static_cast<std::size_t>(row) >= c->size())
        return kNoNode;
    return (*c)[static_cast<std::size_t>(row)];
}

NodeId PlaylistTree::parent(NodeId node) const
{
    const Impl& d = impl_ ? *impl_ : Impl::empty();
    d.check(node);
    return d.parent[node];
}

int PlaylistTree::row(NodeId node) const
{
    const Impl& d = impl_ ? *impl_ : Impl::empty();
    d.check(node);
    return static_cast<int>(d.row[node]);
}

int PlaylistTree::level(NodeId node) const
{
    const Impl& d = impl_ ? *impl_ : Impl::empty();
    d.check(node);
    int depth = 0;
    for (NodeId n = d.parent[node]; n != kNoNode; n = d.parent[n])
        ++depth;
    return depth;
}

std::string_view PlaylistTree::text(NodeId node) const
{
    const Impl& d = impl_ ? *impl_ : Impl::empty();
    d.check(node);
    return d.textOf(node);
}

void PlaylistTree::setText(NodeId node, std::string_view text)
{
    if (!impl_)
        impl_ = new Impl;
    Impl& d = *impl_;
    d.check(node);
    if (text.size() <= d.textLength[node]) {
        // Shrinking in place; text may overlap the old text.
        std::memmove(d.arena.data() + d.textOffset[node], text.data(), text.size());
        d.garbage += d.textLength[node] - text.size();
        d.textLength[node] = static_cast<std::uint32_t>(text.size());
    } else {
        // text may point into the arena, which store() may reallocate.
        const std::string copy(text);
        d.garbage += d.textLength[node];
        d.textLength[node] = 0; // compaction in store() must not copy the old text
        const auto [offset, length] = d.store(copy);
        d.textOffset[node] = offset;
        d.textLength[node] = length;
    }
    d.maybeCompact();
}

NodeId PlaylistTree::append(NodeId parent, std::string_view text)
{
    if (!impl_)
        impl_ = new Impl;
    Impl& d = *impl_;
    if (parent != kNoNode)
        d.check(parent);
    // text may point into the arena, which store() may reallocate.
    const char* arena = d.arena.data();
    const bool inArena = !text.empty() && text.data() >= arena && text.data() < arena + d.arena.size();
    const auto [offset, length] = inArena ? d.store(std::string(text)) : d.store(text);

    NodeId n;
    if (d.freeHead != kNoNode) {
        n = d.freeHead;
        d.freeHead = d.row[n];
    } else {
        if (d.parent.size() >= kFreeSlot)
            throw std::length_error("playlist holds too many nodes");
        n = static_cast<NodeId>(d.parent.size());
        d.parent.push_back(kNoNode);
        d.row.push_back(0);
        d.textOffset.push_back(0);
        d.textLength.push_back(0);
        d.childList.push_back(kNoList);
    }
    auto& siblings = d.ensureChildren(parent);
    d.parent[n] = parent;
    d.row[n] = static_cast<std::uint32_t>(siblings.size());
    d.textOffset[n] = offset;
    d.textLength[n] = length;
    d.childList[n] = kNoList;
    siblings.push_back(n);
    ++d.count;
    return n;
}

std::size_t PlaylistTree::remove(NodeId node)
{
    if (!impl_)
        impl_ = new Impl;
    Impl& d = *impl_;
    d.check(node);

    const NodeId up = d.parent[node];
    auto& siblings = d.ensureChildren(up);
    siblings.erase(siblings.begin() + d.row[node]);
    for (std::size_t r = d.row[node]; r < siblings.size(); ++r)
        d.row[siblings[r]] = static_cast<std::uint32_t>(r);
    if (siblings.empty() && up != kNoNode)
        d.releaseChildren(up);

    // The subtree's nodes go through a work list on the heap, not the stack.
    std::size_t removed = 0;
    std::vector<NodeId> work{node};
    while (!work.empty()) {
        const NodeId n = work.back();
        work.pop_back();
        if (d.childList[n] != kNoList) {
            const auto& kids = d.lists[d.childList[n]];
            work.insert(work.end(), kids.begin(), kids.end());
            d.releaseChildren(n);
        }
        d.garbage += d.textLength[n];
        d.textLength[n] = 0;
        d.parent[n] = kFreeSlot;
        d.row[n] = d.freeHead;
        d.freeHead = n;
        ++removed;
    }
    d.count -= removed;
    if (d.count == 0)
        clear();
    else
        d.maybeCompact();
    return removed;
}

void PlaylistTree::clear()
{
    if (!impl_) {
        impl_ = new Impl;
        return;
    }
    // Plain arrays: dropping them needs no walk, however deep the tree was.
    auto fresh = std::make_unique<Impl>();
    fresh->pendingBackup = std::move(impl_->pendingBackup);
    delete std::exchange(impl_, fresh.release());
}

std::size_t PlaylistTree::memoryUsage() const noexcept
{
    if (!impl_)
        return 0;
    const Impl& d = *impl_;
    // A heap block costs its bytes rounded to 16 plus an 8-byte header (glibc).
    auto block = [](std::size_t bytes) -> std::size_t { return bytes ? ((bytes + 8 + 15) & ~std::size_t(15)) : 0; };
    std::size_t total = sizeof(Impl) + block(sizeof(Impl));
    total += block(d.parent.capacity() * sizeof(NodeId));
    total += block(d.row.capacity() * sizeof(std::uint32_t));
    total += block(d.textOffset.capacity() * sizeof(std::uint32_t));
    total += block(d.textLength.capacity() * sizeof(std::uint32_t));
    total += block(d.childList.capacity() * sizeof(std::uint32_t));
    total += block(d.topLevel.capacity() * sizeof(NodeId));
    total += block(d.lists.capacity() * sizeof(std::vector<NodeId>));
    for (const auto& l : d.lists)
        total += block(l.capacity() * sizeof(NodeId));
    total += block(d.freeLists.capacity() * sizeof(std::uint32_t));
    total += block(d.arena.capacity() + 1);
    return total;
}

std::size_t PlaylistTree::textBytes() const noexcept
{
    return impl_ ? impl_->arena.size() - impl_->garbage : 0;
}

void PlaylistTree::shrinkToFit()
{
    if (!impl_)
        return;
    Impl& d = *impl_;
    // Shrinking copies; worth it only where much was reserved in vain.
    auto trim = [](auto& container) {
        if (container.capacity() - container.size() > container.capacity() / 8)
            container.shrink_to_fit();
    };
    trim(d.parent);
    trim(d.row);
    trim(d.textOffset);
    trim(d.textLength);
    trim(d.childList);
    trim(d.topLevel);
    trim(d.lists);
    for (auto& l : d.lists)
        trim(l);
    trim(d.arena);
}

void PlaylistTree::reserve(std::size_t nodes, std::size_t textBytes)
{
    if (!impl_)
        impl_ = new Impl;
    Impl& d = *impl_;
    d.parent.reserve(nodes);
    d.row.reserve(nodes);
    d.textOffset.reserve(nodes);
    d.textLength.reserve(nodes);
    d.childList.reserve(nodes);
    d.arena.reserve(textBytes);
}

const std::string& PlaylistTree::pendingBackup() const noexcept
{
    return impl_ ? impl_->pendingBackup : Impl::empty().pendingBackup;
}

void PlaylistTree::setPendingBackup(std::string fileSystemPath) const
{
    if (!impl_)
        const_cast<PlaylistTree*>(this)->impl_ = new Impl;
    impl_->pendingBackup = std::move(fileSystemPath);
}

} // namespace sollumo::playlist
