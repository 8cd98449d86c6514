#pragma once
// A list in rows, kept in chunks of at most kChunk elements that are shared
// between the copies of the list until one of them writes to it, as in
// shared_chunks.h, but whose chunks shrink in place: an erase moves only the
// later elements of its own chunk, and every later chunk then starts a row
// earlier, which a table of the chunks' first rows says. An element's row is
// its chunk's first row plus its slot there, so an erase near the top of a
// million rows moves a few thousand elements and lowers a few hundred first
// rows, where one array would move and renumber every row after it (and,
// while a copy is held, copy all of them). The playlist tree keeps its top
// level in one of these.
//
// An element is known by its place: its chunk and its slot there, packed in
// 32 bits (kSlotBits for the slot). An erase moves the later elements of its
// chunk down a slot and says so for each, with its new place; a push_back
// goes to the last chunk, or to a new one when that one is full. A chunk left
// empty stays in the table, so no other place changes; when the table is full
// (a million chunks: four billion appends without a clear), a push_back packs
// the list anew and reports every place.
//
// Threads: as in shared_chunks.h, a copy may be read on another thread while
// the original changes, as chunks are copied before their first write unless
// alone; the table of first rows and of chunks belong to each copy.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sollumo::playlist {

// MaxChunks: the size of the table of chunks at which a push_back packs
// them; all a 32-bit place can name, lowered only by a test.
template <class T, std::size_t MaxChunks = (std::size_t(1) << 20)>
class RowChunks {
public:
    static constexpr std::size_t kChunk = 4096;
    static constexpr unsigned kSlotBits = 12; // kChunk == 1 << kSlotBits
    static_assert(kChunk == std::size_t(1) << kSlotBits);
    static_assert(MaxChunks > 0 && MaxChunks <= std::size_t(1) << (32 - kSlotBits));

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // The element at row: its chunk is found from the first rows, at once
    // where no erase has moved it from where rows / kChunk says.
    const T& operator[](std::size_t row) const
    {
        std::size_t c = std::min(row / kChunk, chunks_.size() - 1);
        if (first_[c] > row || row - first_[c] >= chunks_[c]->size())
            c = static_cast<std::size_t>(std::upper_bound(first_.begin(), first_.end(), row) - first_.begin()) - 1;
        return (*chunks_[c])[row - first_[c]];
    }

    // The row of the element at place.
    std::size_t rowOf(std::uint32_t place) const noexcept
    {
        return first_[place >> kSlotBits] + (place & (kChunk - 1));
    }

    // Appends value; returns its place. moved(element, place) is called for
    // each other element whose place changes (only when the table is full).
    template <class Moved>
    std::uint32_t push_back(T value, Moved&& moved)
    {
        if (chunks_.empty() || chunks_.back()->size() == kChunk) {
            if (chunks_.size() == MaxChunks)
                pack(moved);
            if (chunks_.empty() || chunks_.back()->size() == kChunk) {
                chunks_.push_back(std::make_shared<std::vector<T>>());
                first_.push_back(static_cast<std::uint32_t>(size_));
            }
        }
        std::vector<T>& chunk = own(chunks_.size() - 1);
        chunk.push_back(std::move(value));
        ++size_;
        return placeOf(chunks_.size() - 1, chunk.size() - 1);
    }

    // Removes the element at place; the later elements of its chunk move
    // down a slot, each reported as moved(element, its new place), and the
    // later chunks start a row earlier.
    template <class Moved>
    void erase(std::uint32_t place, Moved&& moved)
    {
        const std::size_t c = place >> kSlotBits;
        const std::size_t slot = place & (kChunk - 1);
        std::vector<T>& chunk = own(c);
        chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(slot));
        for (std::size_t s = slot; s < chunk.size(); ++s)
            moved(chunk[s], placeOf(c, s));
        for (std::size_t later = c + 1; later < first_.size(); ++later)
            --first_[later];
        --size_;
    }

    // Chunks, for work over a whole chunk at a time and for counting memory.
    std::size_t chunkCount() const noexcept { return chunks_.size(); }
    const std::vector<T>& chunk(std::size_t c) const { return *chunks_[c]; }
    std::vector<T>& writeChunk(std::size_t c) { return own(c); }
    // Bytes of the tables (chunks and first rows) in use, for counting memory.
    std::size_t tableCapacity() const noexcept { return chunks_.capacity(); }
    std::size_t firstRowsCapacity() const noexcept { return first_.capacity(); }

private:
    static std::uint32_t placeOf(std::size_t c, std::size_t slot)
    {
        return static_cast<std::uint32_t>(c << kSlotBits | slot);
    }

    std::vector<T>& own(std::size_t c)
    {
        std::shared_ptr<std::vector<T>>& chunk = chunks_[c];
        if (chunk.use_count() == 1)
            std::atomic_thread_fence(std::memory_order_acquire); // as in SharedChunks
        else
            chunk = std::make_shared<std::vector<T>>(*chunk);
        return *chunk;
    }

    // The elements in full chunks again, each one's new place reported.
    template <class Moved>
    void pack(Moved& moved)
    {
        std::vector<std::shared_ptr<std::vector<T>>> old;
        old.swap(chunks_);
        first_.clear();
        const std::size_t count = size_;
        size_ = 0;
        for (const auto& from : old) {
            for (const T& value : *from) {
                if (size_ % kChunk == 0) {
                    chunks_.push_back(std::make_shared<std::vector<T>>());
                    chunks_.back()->reserve(std::min(kChunk, count - size_));
                    first_.push_back(static_cast<std::uint32_t>(size_));
                }
                chunks_.back()->push_back(value);
                moved(value, placeOf(chunks_.size() - 1, chunks_.back()->size() - 1));
                ++size_;
            }
        }
    }

    std::vector<std::shared_ptr<std::vector<T>>> chunks_;
    std::vector<std::uint32_t> first_; // the row of each chunk's first slot
    std::size_t size_ = 0;
};

} // namespace sollumo::playlist
