/*
 * Checks that a copied array shares its chunks until one side changes. Contents are compared with
 * plain vectors, and element addresses are compared between array and copy, since equal contents
 * alone would not show how much was copied. The first test applies a table of changes, each to a
 * new array with a copy held; the second follows one array before, during and after the life of a
 * copy.
 */
#include "shared_chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace sollumo::playlist {
namespace {

using Array = SharedChunks<std::uint32_t>;
constexpr std::size_t kChunk = Array::kChunk;

// A change made while a copy is held: the copy keeps every element, the
// array changes as a plain vector would, and the chunks before the first one
// the change writes stay shared (the same elements, not copies of them).
TEST(SharedChunks, AChangeWhileACopyIsHeldCopiesOnlyTheChunksItWrites)
{
    struct Row {
        const char* change;
        std::size_t size;
        // For an erase this is the erased index, since the elements behind it move down. The
        // append to a part-full chunk names full - 1, the last existing element, because the new
        // one lands in that same chunk.
        std::size_t firstWritten; // index whose chunk is the first one copied
        std::function<void(Array&)> apply;
        std::function<void(std::vector<std::uint32_t>&)> expect;
    };
    const std::size_t full = 3 * kChunk + 5; // three full chunks and a part-full one
    const std::size_t mid = kChunk + 7;
    const Row rows[] = {
        {"write in the first chunk", full, 0, [](Array& a) { a.write(0) = 99; }, [](auto& v) { v[0] = 99; }},
        {"write in a middle chunk", full, mid, [&](Array& a) { a.write(mid) = 99; }, [&](auto& v) { v[mid] = 99; }},
        {"write in the last chunk", full, full - 1, [&](Array& a) { a.write(full - 1) = 99; },
         [&](auto& v) { v[full - 1] = 99; }},
        {"erase in the first chunk", full, 0, [](Array& a) { a.erase(0); }, [](auto& v) { v.erase(v.begin()); }},
        {"erase in a middle chunk", full, mid, [&](Array& a) { a.erase(mid); },
         [&](auto& v) { v.erase(v.begin() + std::ptrdiff_t(mid)); }},
        {"erase the last of a full chunk", full, kChunk - 1, [](Array& a) { a.erase(kChunk - 1); },
         [](auto& v) { v.erase(v.begin() + std::ptrdiff_t(kChunk - 1)); }},
        {"erase the last element", full, full - 1, [&](Array& a) { a.erase(full - 1); }, [](auto& v) { v.pop_back(); }},
        {"erase the only element of the last chunk", 2 * kChunk + 1, 2 * kChunk, [](Array& a) { a.erase(2 * kChunk); },
         [](auto& v) { v.pop_back(); }},
        {"append to a part-full chunk", full, full - 1, [](Array& a) { a.push_back(99); },
         [](auto& v) { v.push_back(99); }},
        {"append after full chunks", 2 * kChunk, 2 * kChunk, [](Array& a) { a.push_back(99); },
         [](auto& v) { v.push_back(99); }},
    };
    for (const Row& row : rows) {
        Array array;
        std::vector<std::uint32_t> before;
        for (std::size_t i = 0; i < row.size; ++i) {
            array.push_back(std::uint32_t(i));
            before.push_back(std::uint32_t(i));
        }
        // Taken before the change, so that the chunks have two holders when apply runs.
        const Array copy = array;
        row.apply(array);
        std::vector<std::uint32_t> after = before;
        row.expect(after);

        ASSERT_EQ(copy.size(), before.size()) << row.change;
        ASSERT_EQ(array.size(), after.size()) << row.change;
        bool copyKept = true;
        for (std::size_t i = 0; i < before.size(); ++i)
            copyKept = copyKept && copy[i] == before[i];
        bool arrayChanged = true;
        for (std::size_t i = 0; i < after.size(); ++i)
            arrayChanged = arrayChanged && array[i] == after[i];
        EXPECT_TRUE(copyKept) << row.change;
        EXPECT_TRUE(arrayChanged) << row.change;
        // Rounds down to the start of the first written chunk: for mid = kChunk + 7 it gives
        // kChunk, and the loop probes the first chunk in steps of half a chunk. Rows that write in
        // the first chunk give 0 and probe nothing.
        const std::size_t shared = row.firstWritten / kChunk * kChunk;
        for (std::size_t i = 0; i < shared; i += kChunk / 2)
            EXPECT_EQ(&copy[i], &array[i]) << row.change << ", element " << i;
        // The index must exist on both sides: erasing the last element takes it from the array,
        // and an append after full chunks makes an index the copy lacks.
        if (row.firstWritten < before.size() && row.firstWritten < after.size()) {
            EXPECT_NE(&copy[row.firstWritten], &array[row.firstWritten]) << row.change;
        }
    }
}

// Alone, an array changes in place; after its copy is gone, alone again.
TEST(SharedChunks, AnArrayAloneChangesInPlace)
{
    Array array;
    for (std::uint32_t i = 0; i < 3 * kChunk; ++i)
        array.push_back(i);
    const std::uint32_t* first = &array[0];
    array.write(0) = 7;
    EXPECT_EQ(&array[0], first);
    {
        const Array copy = array;
        array.write(0) = 8;
        // The copy still holds the old chunk with its 7, so the 8 had to be written elsewhere.
        EXPECT_NE(&array[0], first);
        EXPECT_EQ(copy[0], 7u);
    }
    // Taken anew, because the write under the copy moved the first chunk.
    const std::uint32_t* own = &array[0];
    array.write(1) = 9;
    EXPECT_EQ(&array[0], own);
    EXPECT_EQ(array[0], 8u);
    EXPECT_EQ(array[1], 9u);
}

} // namespace
} // namespace sollumo::playlist
