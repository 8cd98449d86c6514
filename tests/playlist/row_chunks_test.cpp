#include "row_chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace sollumo::playlist {
namespace {

constexpr std::size_t kRows = RowChunks<std::uint32_t>::kChunk;

// Follows a list through appends and erases beside a plain vector: every
// row holds what the vector holds, and every element's place, as last
// reported, names its row. The erases land in the first, a middle and the
// last chunk, empty a chunk, and follow each other in one chunk; a copy
// taken midway keeps the list as it stood.
template <std::size_t MaxChunks>
void followChanges(std::size_t appendsAtEnd)
{
    RowChunks<std::uint32_t, MaxChunks> list;
    std::vector<std::uint32_t> expected;
    std::map<std::uint32_t, std::uint32_t> places; // element -> its place
    auto moved = [&](std::uint32_t element, std::uint32_t place) { places[element] = place; };
    std::uint32_t next = 0;
    auto append = [&] {
        places[next] = list.push_back(next, moved);
        expected.push_back(next++);
    };
    auto erase = [&](std::size_t row) {
        const std::uint32_t element = expected.at(row);
        list.erase(places.at(element), moved);
        places.erase(element);
        expected.erase(expected.begin() + std::ptrdiff_t(row));
    };
    auto check = [&](const char* step) {
        ASSERT_EQ(list.size(), expected.size()) << step;
        for (std::size_t row = 0; row < expected.size(); ++row) {
            ASSERT_EQ(list[row], expected[row]) << step << ", row " << row;
            ASSERT_EQ(list.rowOf(places.at(expected[row])), row) << step << ", row " << row;
        }
    };

    for (std::size_t i = 0; i < 3 * kRows + 10; ++i)
        append();
    check("appended");
    const auto copy = list;
    const std::vector<std::uint32_t> before = expected;
    erase(5);
    erase(5);
    check("erased twice in the first chunk");
    erase(kRows + 100);
    check("erased in a middle chunk");
    erase(expected.size() - 1);
    check("erased the last");
    for (std::size_t i = 0; i < kRows; ++i)
        erase(kRows - 2);
    check("emptied the second chunk");
    for (std::size_t i = 0; i < appendsAtEnd; ++i)
        append();
    check("appended after the erases");
    erase(0);
    erase(expected.size() / 2);
    check("erased again");

    ASSERT_EQ(copy.size(), before.size());
    for (std::size_t row = 0; row < before.size(); ++row)
        ASSERT_EQ(copy[row], before[row]) << "the copy, row " << row;
}

TEST(RowChunks, RowsAndPlacesFollowAppendsAndErases) { followChanges<std::size_t(1) << 20>(2 * kRows + 3); }

// With a table of five chunks the appends fill it and the list is packed:
// every place reported anew still names its row.
TEST(RowChunks, AFullTableIsPackedWithEveryPlaceReported) { followChanges<5>(3 * kRows); }

// A change while a copy is held copies the chunk it writes, not the others.
TEST(RowChunks, AnEraseWhileACopyIsHeldCopiesOnlyItsChunk)
{
    RowChunks<std::uint32_t> list;
    for (std::uint32_t i = 0; i < 4 * kRows; ++i)
        list.push_back(i, [](std::uint32_t, std::uint32_t) {});
    const auto copy = list;
    list.erase(static_cast<std::uint32_t>(1 << RowChunks<std::uint32_t>::kSlotBits | 7),
               [](std::uint32_t, std::uint32_t) {});
    EXPECT_EQ(&copy[0], &list[0]);
    EXPECT_NE(&copy[kRows], &list[kRows]);
    EXPECT_EQ(&copy[3 * kRows], &list[3 * kRows - 1]);
    EXPECT_EQ(list[kRows + 7], kRows + 8);
    EXPECT_EQ(copy[kRows + 7], kRows + 7);
}

} // namespace
} // namespace sollumo::playlist
