#pragma once
// An array kept in chunks of kChunk elements, each chunk shared between the
// copies of the array until one of them writes to it: copying the array
// copies only its table of chunks, and a write copies only the chunk it
// lands in. The playlist tree keeps its nodes in these, so that a change
// made while a snapshot is held (the playlist's writer saving it) copies a
// few chunks instead of every node.
//
// A copy may be read on another thread while the original goes on changing:
// a shared chunk is never written, and a chunk found alone again (the other
// thread let go of it with a release) is written only after an acquire
// fence, which orders the other thread's last reads before the write.
//
// Every chunk but the last holds exactly kChunk elements, so an index finds
// its chunk by division.

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace sollumo::playlist {

template <class T>
class SharedChunks {
public:
    static constexpr std::size_t kChunk = 4096;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const T& operator[](std::size_t i) const { return (*chunks_[i / kChunk])[i % kChunk]; }

    // The element at i, for writing: its chunk becomes this array's own.
    T& write(std::size_t i) { return own(i / kChunk)[i % kChunk]; }

    void push_back(T value)
    {
        // A chunk grows by doubling, to exactly kChunk (a power of two),
        // unless room for more was reserved: then it starts full size.
        if (size_ % kChunk == 0) {
            chunks_.push_back(std::make_shared<std::vector<T>>());
            if (reserved_ > size_)
                chunks_.back()->reserve(kChunk);
        }
        own(chunks_.size() - 1).push_back(std::move(value));
        ++size_;
    }

    // Removes the element at i; later ones move down one place. Copies the
    // chunks from i's to the last, where they are shared.
    void erase(std::size_t i)
    {
        for (std::size_t c = i / kChunk; c < chunks_.size(); ++c) {
            std::vector<T>& chunk = own(c);
            chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(c == i / kChunk ? i % kChunk : 0));
            if (c + 1 < chunks_.size())
                chunk.push_back((*chunks_[c + 1])[0]);
        }
        if (chunks_.back()->empty())
            chunks_.pop_back();
        --size_;
    }

    // Room for n elements: in the table of chunks, and in each chunk begun
    // while the array holds fewer (a bulk load's chunks are made full size
    // at once, not grown by doubling).
    void reserve(std::size_t n)
    {
        chunks_.reserve((n + kChunk - 1) / kChunk);
        reserved_ = n;
    }

    // Number of chunks, and chunk c for writing (made this array's own), for
    // work over a whole chunk at a time.
    std::size_t chunkCount() const noexcept { return chunks_.size(); }
    std::vector<T>& writeChunk(std::size_t c) { return own(c); }
    const std::vector<T>& chunk(std::size_t c) const { return *chunks_[c]; }
    // The table of chunks, for counting memory.
    std::size_t tableCapacity() const noexcept { return chunks_.capacity(); }

private:
    std::vector<T>& own(std::size_t c)
    {
        std::shared_ptr<std::vector<T>>& chunk = chunks_[c];
        if (chunk.use_count() == 1)
            std::atomic_thread_fence(std::memory_order_acquire);
        else
            chunk = std::make_shared<std::vector<T>>(*chunk);
        return *chunk;
    }

    std::vector<std::shared_ptr<std::vector<T>>> chunks_;
    std::size_t size_ = 0;
    std::size_t reserved_ = 0;
};

} // namespace sollumo::playlist
