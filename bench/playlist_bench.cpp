// Playlist read, write and memory on generated playlists of realistic paths.
//
//   playlist_bench [nodes...]      (default: 100000 1000000)
//
// Works in a fresh folder below $TMPDIR (or /tmp), with the locale taken from
// the environment as the player does. Read and write are timed through the
// same calls the player makes (the write includes creating the new file,
// fsync and rename); each figure is the best of five runs. "cold" is the
// first read in the process, whose memory is all freshly mapped. Then the
// cost of a snapshot for a save, and of the tree's first change while the
// save still holds it (a copy of the nodes).

#include "locale_codec.h"
#include "playlist_file.h"
#include "playlist_format.h"
#include "playlist_tree.h"
#include "text_codec.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <vector>

using namespace sollumo::playlist;
namespace fs = std::filesystem;

namespace {

// Artists hold albums, albums hold tracks; some albums hold discs. Paths are
// about 80 bytes, as a music library's are.
void generate(PlaylistTree& tree, std::size_t nodes)
{
    const char* artists[] = {"Orchestra of the Northern Lights", "The Quiet Harbour Band", "Marta Kowalska", "DJ Low Tide"};
    std::size_t made = 0;
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    while (made < nodes) {
        const std::string artist = artists[next() % 4];
        const std::string album = "/home/listener/Music/" + artist + "/" + std::to_string(1990 + next() % 35) + " - Album";
        const NodeId albumNode = tree.append(kNoNode, sollumo::text::ProgramTextView::adopt(album));
        ++made;
        const bool discs = next() % 8 == 0;
        NodeId under = albumNode;
        const int tracks = 8 + int(next() % 10);
        for (int t = 1; t <= tracks && made < nodes; ++t) {
            if (discs && (t == 1 || t == tracks / 2)) {
                under = tree.append(albumNode,
                                    sollumo::text::ProgramTextView::adopt(album + "/Disc " + std::to_string(t == 1 ? 1 : 2)));
                if (++made >= nodes)
                    break;
            }
            char name[64];
            std::snprintf(name, sizeof name, "/%02d - Track Title Number %u.flac", t, next() % 1000);
            tree.append(under, sollumo::text::ProgramTextView::adopt(album + name));
            ++made;
        }
    }
}

template <class F>
double bestOf(int runs, F&& body)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

void run(std::size_t nodes)
{
    std::size_t fileSize = 0;
    {
        PlaylistTree generated;
        generate(generated, nodes);
        PlaylistFile().save(generated);
        fileSize = fs::file_size(sollumo::text::fileSystemPath(kPlaylistPath));
    }

    // Memory: the heap the tree holds after a read, against the file's size.
    // (Blocks from the heap proper plus those glibc maps on their own.)
    auto heapInUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    malloc_trim(0);
    const std::size_t heapBefore = heapInUse();
    auto tree = std::make_unique<PlaylistTree>();
    const double cold = bestOf(1, [&] { PlaylistFile().load(*tree); });
    const std::size_t heapTree = heapInUse() - heapBefore;
    const std::size_t counted = tree->memoryUsage();

    const double read = bestOf(5, [] {
        PlaylistTree t;
        PlaylistFile().load(t);
    });
    const double write = bestOf(5, [&] { PlaylistFile().save(*tree); });
    sollumo::text::LocaleCodec codec;
    std::size_t encoded = 0;
    const double encode = bestOf(5, [&] {
        writePlaylist(*tree, codec, [&](std::string_view piece) {
            encoded += piece.size();
            return 0;
        });
    });

    // A change while a save still holds a snapshot copies the nodes first
    // (on the window's thread); a change with none held does not.
    double snapshot = 0;
    const double copied = bestOf(5, [&] {
        const auto start = std::chrono::steady_clock::now();
        const PlaylistTree held = tree->snapshot();
        snapshot = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tree->setText(tree->firstTopLevel(), tree->text(tree->firstTopLevel()));
    });
    const double alone = bestOf(5, [&] { tree->setText(tree->firstTopLevel(), tree->text(tree->firstTopLevel())); });

    std::printf("%8zu nodes  file %6.1f MB  read %.3f s (cold %.3f s)  write %.3f s (encode alone %.3f s)"
                "  tree heap %6.1f MB = %.2f x file (memoryUsage() %.2f x)\n",
                tree->count(), fileSize / 1e6, read, cold, write, encode, heapTree / 1e6, double(heapTree) / fileSize,
                double(counted) / fileSize);
    std::printf("%8s snapshot %.6f s  first change while it is held %.3f s (with none held %.6f s)\n", "", snapshot,
                copied, alone);
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {100000, 1000000};

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sollumo-bench-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path work = pattern;
    fs::create_directories(work / "Resource/Playlist");
    fs::current_path(work);
    std::printf("locale character set %s\n", sollumo::text::currentCodeset().c_str());
    for (std::size_t n : sizes)
        run(n);
    fs::current_path("/");
    fs::remove_all(work);
}
