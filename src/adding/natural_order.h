#pragma once
// The order in which a dropped folder's entries are added: "natural" order,
// so track2 comes before track10.
//
// Names are compared as bytes, not by the locale's collation: a file name is
// bytes on Linux and need not be valid in any character set, and the order
// must not change with the user's language. Runs of ASCII digits compare by
// their numeric value (leading zeros aside), ASCII letters ignore case, every
// other byte compares by its value (for UTF-8 names, code point order). Names
// equal by these rules (a01 and a1, Song and song) fall back to plain byte
// order, so the order is total and the result never depends on the order the
// file system listed them in.

#include <string_view>

namespace sollumo::adding {

// Negative, zero or positive as a sorts before, with, or after b. Zero only
// for equal bytes.
int naturalCompare(std::string_view a, std::string_view b) noexcept;

inline bool naturalLess(std::string_view a, std::string_view b) noexcept { return naturalCompare(a, b) < 0; }

} // namespace sollumo::adding
