/*
 * Pins down what PlaylistTree promises its callers: navigation, removal with reuse of ids, compact
 * text storage, walks of very deep trees, moves and snapshots. Small trees are built from the
 * "level:text" notation and compared through dump, while the large ones are checked by counts,
 * sizes and single texts. The snapshot tests change one of two trees that came from the same state
 * and then look at both. One of them reads its snapshot on a second thread with no lock.
 */
#include "playlist_test_support.h"
#include "playlist_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace sollumo::playlist {
namespace {
using testing::build;
using testing::dump;

TEST(PlaylistTree, NavigatesByParentRowAndChild)
{
    PlaylistTree tree;
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(tree.firstTopLevel(), kNoNode);
    const NodeId a = tree.append(kNoNode, "A");
    const NodeId b = tree.append(kNoNode, "B");
    const NodeId c = tree.append(b, "C");
    const NodeId d = tree.append(c, "D");
    const NodeId e = tree.append(b, "E");

    EXPECT_EQ(tree.count(), 5u);
    EXPECT_EQ(tree.childCount(kNoNode), 2);
    EXPECT_EQ(tree.child(kNoNode, 1), b);
    EXPECT_EQ(tree.child(b, 1), e);
    // B has two children, so row 2 is one past the end: child answers kNoNode there instead of
    // throwing.
    EXPECT_EQ(tree.child(b, 2), kNoNode);
    EXPECT_EQ(tree.child(a, 0), kNoNode);
    EXPECT_EQ(tree.parent(a), kNoNode);
    EXPECT_EQ(tree.parent(d), c);
    EXPECT_EQ(tree.row(e), 1);
    EXPECT_EQ(tree.level(d), 2);
    EXPECT_EQ(dump(tree), "0:A\n0:B\n1:C\n2:D\n1:E\n");

    tree.setText(c, "a much longer text than before");
    tree.setText(a, "");
    EXPECT_EQ(tree.text(c), "a much longer text than before");
    EXPECT_EQ(tree.text(a), "");
    // Characters 2 to 5 of the old text are "much". The argument points into the storage being
    // changed, so setText must not lose those bytes before it has stored them.
    tree.setText(c, text::ProgramTextView::adopt(tree.text(c).stored().substr(2, 4))); // a view into the tree's own text
    EXPECT_EQ(tree.text(c), "much");
    // Five nodes hold ids 0 to 4, so the next append yields 5. Its text again comes from the tree
    // itself, which matters if the storage moves while growing.
    EXPECT_EQ(tree.append(kNoNode, tree.text(d)), 5u);
    EXPECT_EQ(tree.text(5), "D");
    EXPECT_THROW(tree.text(99), std::out_of_range);
}

TEST(PlaylistTree, RemoveTakesTheSubtreeRenumbersSiblingsAndReusesSlots)
{
    PlaylistTree tree;
    // With nothing freed yet the ids run from 0 for A to 5 for F.
    build(tree, "0:A\n0:B\n1:C\n2:D\n1:E\n0:F\n");
    const NodeId b = tree.child(kNoNode, 1);
    const NodeId f = tree.child(kNoNode, 2);

    // B goes with C, D and E, four nodes in all; F then moves up from row 2 to row 1 but keeps its
    // id.
    EXPECT_EQ(tree.remove(b), 4u);
    EXPECT_EQ(tree.count(), 2u);
    EXPECT_FALSE(tree.contains(b));
    EXPECT_EQ(tree.row(f), 1);
    EXPECT_EQ(dump(tree), "0:A\n0:F\n");

    // Freed slots come back; the tree stays consistent.
    const NodeId g = tree.append(f, "G");
    // Ids 0 to 5 were handed out before the removal, so an id below 6 shows that a freed slot was
    // used again.
    EXPECT_TRUE(g < 6u);
    EXPECT_EQ(dump(tree), "0:A\n0:F\n1:G\n");
    EXPECT_EQ(tree.remove(tree.child(f, 0)), 1u);
    EXPECT_EQ(tree.childCount(f), 0);

    // Row 0 is removed twice because F moves into it once A is gone; G went just before.
    tree.remove(tree.child(kNoNode, 0));
    tree.remove(tree.child(kNoNode, 0));
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(dump(tree), "");
}

TEST(PlaylistTree, TextsSurviveCompactionAfterManyRemovals)
{
    PlaylistTree tree;
    for (int i = 0; i < 6000; ++i)
        tree.append(kNoNode, text::ProgramTextView::adopt("/music/album " + std::to_string(i) + "/track.mp3"));
    // Removing from the front leaves the last hundred entries, numbers 5900 to 5999, in their old
    // order.
    while (tree.count() > 100)
        tree.remove(tree.child(kNoNode, 0));
    // Each text left is 27 bytes long, 2700 in total. The limit allows some slack but not the
    // roughly 160 KB that the 6000 texts came to.
    EXPECT_LT(tree.textBytes(), 4000u);
    EXPECT_EQ(tree.text(tree.child(kNoNode, 0)), "/music/album 5900/track.mp3");
    EXPECT_EQ(tree.text(tree.child(kNoNode, 99)), "/music/album 5999/track.mp3");
}

TEST(PlaylistTree, HundredThousandLevelsWalkRemoveAndDestroyWithoutRecursion)
{
    // Deep enough that a walk, removal or destructor calling itself once per level would risk
    // running out of stack.
    constexpr int kDepth = 100000;
    auto tree = std::make_unique<PlaylistTree>();
    NodeId node = kNoNode;
    for (int i = 0; i < kDepth; ++i)
        node = tree->append(node, "n");
    tree->append(kNoNode, "last");

    int visited = 0;
    int deepest = 0;
    tree->forEachPreOrder([&](NodeId, int level) {
        ++visited;
        deepest = std::max(deepest, level);
    });
    // The chain plus the extra top-level node are visited; levels count from 0, so the deepest is
    // one less than the chain's length.
    EXPECT_EQ(visited, kDepth + 1);
    EXPECT_EQ(deepest, kDepth - 1);
    EXPECT_EQ(tree->level(node), kDepth - 1);

    // Cut the chain in the middle, then drop the whole tree.
    NodeId middle = node;
    // The end of the chain is at level 99999, so 50000 steps up lead to level 49999. Levels 49999
    // to 99999 are 50001 nodes; the 49999 above them and "last" make up the 50000 that stay.
    for (int i = 0; i < kDepth / 2; ++i)
        middle = tree->parent(middle);
    EXPECT_EQ(tree->remove(middle), std::size_t(kDepth / 2 + 1));
    EXPECT_EQ(tree->count(), std::size_t(kDepth / 2));
    // What is left is still a chain 49999 levels deep, so the destructor is tested on depth too.
    tree.reset();
}

TEST(PlaylistTree, MovedFromTreeIsEmptyAndUsable)
{
    PlaylistTree a;
    build(a, "0:A\n1:B\n");
    PlaylistTree b(std::move(a));
    EXPECT_EQ(dump(b), "0:A\n1:B\n");
    EXPECT_EQ(a.count(), 0u); // NOLINT: moved-from state is specified
    EXPECT_EQ(a.childCount(kNoNode), 0);
    a.append(kNoNode, "again");
    EXPECT_EQ(dump(a), "0:again\n");

    // Assignment replaces the node appended after the first move, and must leave its source as
    // empty as the move constructor does.
    a = std::move(b);
    EXPECT_EQ(dump(a), "0:A\n1:B\n");
    EXPECT_TRUE(b.empty()); // NOLINT: moved-from state is specified
    a.clear();
    EXPECT_TRUE(a.empty());
}

// A snapshot keeps the tree as it stood, whatever either of them does next:
// each change, from the tree or from the snapshot, leaves the other alone.
TEST(PlaylistTree, SnapshotKeepsTheTreeAsItStoodThroughEveryChange)
{
    const std::string before = "0:A\n0:B\n1:C\n";
    // The text in after is what the changed tree must show; the other one must still show the
    // starting tree.
    struct Row {
        const char* change;
        std::function<void(PlaylistTree&)> apply;
        std::string after;
    };
    const Row rows[] = {
        {"append", [](PlaylistTree& t) { t.append(t.child(kNoNode, 1), "D"); }, "0:A\n0:B\n1:C\n1:D\n"},
        {"remove", [](PlaylistTree& t) { t.remove(t.child(kNoNode, 1)); }, "0:A\n"},
        {"shorter text", [](PlaylistTree& t) { t.setText(t.child(kNoNode, 0), ""); }, "0:\n0:B\n1:C\n"},
        {"longer text", [](PlaylistTree& t) { t.setText(t.child(kNoNode, 0), "A longer one"); },
         "0:A longer one\n0:B\n1:C\n"},
        {"text from the tree itself",
         [](PlaylistTree& t) { t.append(kNoNode, t.text(t.child(t.child(kNoNode, 1), 0))); }, "0:A\n0:B\n1:C\n0:C\n"},
        {"clear", [](PlaylistTree& t) { t.clear(); }, ""},
        {"reserve and shrink", [](PlaylistTree& t) { t.reserve(1000, 100000); t.shrinkToFit(); }, before},
    };
    for (const Row& row : rows) {
        // Runs each change in both directions, since storage shared by the two must be separated
        // whichever side writes first.
        for (const bool changeTheSnapshot : {false, true}) {
            PlaylistTree tree;
            build(tree, before);
            PlaylistTree snapshot = tree.snapshot();
            row.apply(changeTheSnapshot ? snapshot : tree);
            EXPECT_EQ(dump(changeTheSnapshot ? snapshot : tree), row.after) << row.change;
            EXPECT_EQ(dump(changeTheSnapshot ? tree : snapshot), before) << row.change;
        }
    }
}

// The size users have: a snapshot of a million entries costs nothing to take
// and is read on another thread while the tree goes on changing.
TEST(PlaylistTree, MillionEntrySnapshotIsReadOnAnotherThreadWhileTheTreeChanges)
{
    constexpr std::size_t kEntries = 1000000;
    PlaylistTree tree;
    for (std::size_t i = 0; i < kEntries; ++i)
        tree.append(kNoNode, text::ProgramTextView::adopt("/music/album " + std::to_string(i) + "/track.flac"));
    PlaylistTree snapshot = tree.snapshot();
    std::size_t seen = 0;
    std::size_t bytes = 0;
    // The thread owns the snapshot through the move, so its walk does not depend on a variable
    // that this thread also uses.
    std::thread reader([&, snapshot = std::move(snapshot)] {
        snapshot.forEachPreOrder([&](NodeId node, int) {
            ++seen;
            bytes += snapshot.text(node).stored().size();
        });
    });
    // Entries are all top-level, so the last row is the count less one. Removing from the end
    // leaves row 0 in place for the text change below.
    while (tree.count() > kEntries - 1000)
        tree.remove(tree.child(kNoNode, static_cast<int>(tree.count()) - 1));
    tree.setText(tree.child(kNoNode, 0), "changed");
    // The reader's totals are plain variables; they may be read here only because join comes
    // first.
    reader.join();
    EXPECT_EQ(seen, kEntries);
    // The numbers 0 to 999999 have 5888890 digits together: 10 + 180 + 2700 + 36000 + 450000 +
    // 5400000. The rest of each text is 24 bytes.
    EXPECT_EQ(bytes, std::size_t(kEntries * std::string_view("/music/album /track.flac").size() + 5888890));
    EXPECT_EQ(tree.count(), kEntries - 1000);
    EXPECT_EQ(tree.text(tree.child(kNoNode, 0)), "changed");
}

// A change while a snapshot is held, in a million entries: the snapshot keeps
// the tree as it stood, the tree changes, and the nodes the change does not
// reach stay shared between the two (their texts at the same bytes), so the
// change never copied the whole tree.
TEST(PlaylistTree, AChangeWhileASnapshotIsHeldCopiesOnlyWhatItReaches)
{
    constexpr int kEntries = 1000000;
    PlaylistTree base;
    for (int i = 0; i < kEntries; ++i)
        base.append(kNoNode, text::ProgramTextView::adopt("/music/" + std::to_string(i) + ".flac"));
    // The node at row 500000 gets three children, so that a removal there also takes a subtree.
    const NodeId album = base.child(kNoNode, kEntries / 2);
    for (int i = 0; i < 3; ++i)
        base.append(album, text::ProgramTextView::adopt("/music/album/" + std::to_string(i) + ".flac"));

    struct Row {
        const char* change;
        int row; // the top-level row the change is made at
        std::function<void(PlaylistTree&, NodeId)> apply;
        const char* changed; // the text at that row afterwards
        std::size_t count;   // the tree's count afterwards
    };
    const std::size_t all = kEntries + 3;
    // Removing the middle node takes its three children too, hence all - 4, and row 500000 then
    // shows the old row 500001. After the last row is removed nothing stands at that row, so its
    // text is null and the number of top-level rows is checked instead.
    const Row rows[] = {
        {"longer text in the first chunk", 0, [](PlaylistTree& t, NodeId n) { t.setText(n, "a new and longer text"); },
         "a new and longer text", all},
        {"shorter text in a middle chunk", kEntries / 2, [](PlaylistTree& t, NodeId n) { t.setText(n, "x"); }, "x", all},
        {"longer text in the last chunk", kEntries - 1,
         [](PlaylistTree& t, NodeId n) { t.setText(n, "a new and longer text"); }, "a new and longer text", all},
        {"removal in the first chunk", 0, [](PlaylistTree& t, NodeId n) { t.remove(n); }, "/music/1.flac", all - 1},
        {"removal with children in a middle chunk", kEntries / 2, [](PlaylistTree& t, NodeId n) { t.remove(n); },
         "/music/500001.flac", all - 4},
        {"removal in the last chunk", kEntries - 1, [](PlaylistTree& t, NodeId n) { t.remove(n); }, nullptr, all - 1},
        {"a child appended in a middle chunk", kEntries / 2,
         [](PlaylistTree& t, NodeId n) { t.append(n, "/music/album/3.flac"); }, "/music/500000.flac", all + 1},
    };
    const NodeId far = base.child(kNoNode, kEntries / 4); // a node no change reaches
    for (const Row& row : rows) {
        // Starts each row from the unchanged base, so that the changes do not add up and the
        // expected counts hold for each alone.
        PlaylistTree tree = base.snapshot();
        const PlaylistTree held = tree.snapshot();
        const NodeId node = tree.child(kNoNode, row.row);
        // Copied into a string because the change may rewrite or release the bytes the view points
        // to.
        const std::string was(tree.text(node).stored());
        row.apply(tree, node);

        EXPECT_EQ(held.count(), all) << row.change;
        EXPECT_EQ(held.text(held.child(kNoNode, row.row)).stored(), was) << row.change;
        EXPECT_EQ(held.childCount(album), 3) << row.change;
        EXPECT_EQ(tree.count(), row.count) << row.change;
        if (row.changed) {
            EXPECT_EQ(tree.text(tree.child(kNoNode, row.row)).stored(), row.changed) << row.change;
        } else {
            EXPECT_EQ(tree.childCount(kNoNode), row.row) << row.change;
        }
        // Compares addresses, not contents: a full copy would hold an equal text at another place
        // and fail here.
        EXPECT_EQ(tree.text(far).stored().data(), held.text(far).stored().data()) << row.change;
    }
    // What stood before is still there in the tree all of them came from.
    EXPECT_EQ(base.count(), all);
    EXPECT_EQ(base.text(base.child(kNoNode, 0)), "/music/0.flac");
    EXPECT_EQ(base.childCount(album), 3);
}

} // namespace
} // namespace sollumo::playlist
