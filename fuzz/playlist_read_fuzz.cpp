// libFuzzer target for the playlist reader, with a round trip: whatever the
// reader makes of the bytes, writing it and reading that back must give the
// same tree, and writing again the same bytes. The bytes fed in pieces must
// read as they do whole.
//
// The locale comes from SOLLUMO_FUZZ_LOCALE (default C.UTF-8); for a legacy
// one point LOCPATH at the locales the playlist tests compile, e.g.
//   LOCPATH=build/tests/playlist/locales SOLLUMO_FUZZ_LOCALE=ru_RU.CP1251 ./playlist_read_fuzz

#include "exceptions.h"
#include "locale_codec.h"
#include "playlist_format.h"
#include "playlist_parser.h"
#include "playlist_tree.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace sollumo::playlist;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "round trip broken: %s\n", what);
    std::abort();
}

// Levels and texts in pre-order; also checks the tree's own bookkeeping.
std::string shape(const PlaylistTree& tree)
{
    std::string out;
    std::size_t nodes = 0;
    int previous = -1;
    tree.forEachPreOrder([&](NodeId node, int level) {
        ++nodes;
        if (level > previous + 1 || tree.level(node) != level || tree.child(tree.parent(node), tree.row(node)) != node)
            fail("tree bookkeeping");
        previous = level;
        out += std::to_string(level);
        out += ':';
        out.append(tree.text(node).stored());
        out += '\n';
    });
    if (nodes != tree.count())
        fail("count");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* locale = std::getenv("SOLLUMO_FUZZ_LOCALE");
    if (!std::setlocale(LC_CTYPE, locale ? locale : "C.UTF-8")) {
        std::fprintf(stderr, "locale %s missing\n", locale ? locale : "C.UTF-8");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    sollumo::text::LocaleCodec codec;
    PlaylistTree first;
    try {
        parsePlaylist(first, std::string_view(reinterpret_cast<const char*>(data), size), codec);
    } catch (const sollumo::ETreeViewError&) {
        // The nodes before the bad line stay and must survive the round trip.
    }
    const std::string firstShape = shape(first);

    // Fed in pieces that cut the bytes anywhere, the reader must agree.
    {
        PlaylistTree pieces;
        const std::string_view all(reinterpret_cast<const char*>(data), size);
        const std::size_t cuts[] = {size / 3, size / 3 + (size > 0 ? data[0] % 7 : 0), size};
        std::size_t from = 0;
        try {
            PlaylistParser parser(pieces, codec);
            for (std::size_t cut : cuts) {
                cut = std::min(std::max(cut, from), size);
                parser.feed(all.substr(from, cut - from));
                from = cut;
            }
            parser.finish();
        } catch (const sollumo::ETreeViewError&) {
        }
        if (shape(pieces) != firstShape)
            fail("pieces read differently");
    }
    const std::string written = encodePlaylist(first, codec);
    if (first.empty() != written.empty())
        fail("empty tree and empty file");

    PlaylistTree second;
    try {
        parsePlaylist(second, written, codec);
    } catch (const sollumo::ETreeViewError&) {
        fail("written file does not read");
    }
    if (shape(second) != firstShape)
        fail("tree changed");
    if (encodePlaylist(second, codec) != written)
        fail("bytes changed");
    return 0;
}
