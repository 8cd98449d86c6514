// What a drop adds: the `text/uri-list` read into local paths, the natural
// order of names, and the walk through a dropped folder on a real file system.

#include "dropped_files.h"
#include "natural_order.h"
#include "playlist_test_support.h"
#include "uri_list.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace sollumo::adding {
namespace {
namespace fs = std::filesystem;
using playlist::testing::escaped;
using playlist::testing::ScratchDir;
using playlist::testing::writeBytes;

using Paths = std::vector<std::string>;

Paths storedTexts(const std::vector<text::ProgramText>& texts)
{
    Paths out;
    for (const text::ProgramText& t : texts)
        out.push_back(t.stored());
    return out;
}

TEST(UriList, LocalFileUrisGiveTheirBytes)
{
    const struct {
        std::string_view list;
        Paths paths;
    } rows[] = {
        {"file:///m/a%20b.mp3\r\n", {"/m/a b.mp3"}},
        {"file:///m/%23one%25two%3F.mp3", {"/m/#one%two?.mp3"}},
        {"file:///m/%FF%FEraw%d0%96.wma\r\n", {"/m/\xFF\xFEraw\xD0\x96.wma"}},
        {"file://localhost/a.mp3\r\nFILE:/b.mp3\r\n", {"/a.mp3", "/b.mp3"}},
        {"# from a file manager\r\nfile:///a\nfile:///b\r\n\r\nfile:///a", {"/a", "/b", "/a"}},
        {"file:///music/album/", {"/music/album/"}},
    };
    for (const auto& row : rows) {
        const auto paths = localFilesOfUriList(row.list);
        ASSERT_TRUE(paths.has_value()) << row.list;
        EXPECT_EQ(*paths, row.paths) << row.list;
    }
}

TEST(UriList, AnythingButLocalFilesRefusesTheWholeList)
{
    const std::string_view rows[] = {
        "",
        "# a comment only\r\n",
        "http://example.com/a.mp3\r\n",
        "file:///a.mp3\r\nhttps://example.com/b.mp3\r\n", // one remote entry spoils the drop
        "file://example.com/a.mp3",
        "smb://server/share/a.mp3",
        "/home/listener/a.mp3", // a path as plain text is no URI
        "file:a.mp3",
        "file://",
        "file:///a.mp3#t=10",
        "file:///a.mp3?x",
        "file:///a%2",
        "file:///a%zz.mp3",
        "file:///a%00b.mp3",
    };
    for (std::string_view list : rows)
        EXPECT_FALSE(localFilesOfUriList(list).has_value()) << escaped(list);
}

TEST(UriList, ThisMachinesOwnHostNameIsLocal)
{
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const auto paths = localFilesOfUriList(std::string("file://") + host + "/a.mp3");
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(*paths, Paths{"/a.mp3"});
}

TEST(NaturalOrder, NumbersByValueCaseIgnoredBytesLast)
{
    // Each row sorts strictly before the next.
    const Paths sorted = {
        "",
        " x",
        "1",
        "01a",
        "1a",
        "2",
        "9",
        "10",
        "99999999999999999999999", // longer than any machine integer
        "100000000000000000000000",
        "a",
        "a 1",
        "a1",
        "A2",
        "a2 b",
        "a10",
        "Track",
        "track",
        "Track 2.mp3",
        "Track 10.mp3",
        "track 11.mp3",
        "z",
        "\xD0\x96",
        "\xFF",
        "\xFF\xFE",
    };
    for (std::size_t k = 0; k + 1 < sorted.size(); ++k) {
        EXPECT_LT(naturalCompare(sorted[k], sorted[k + 1]), 0) << escaped(sorted[k]) << " < " << escaped(sorted[k + 1]);
        EXPECT_GT(naturalCompare(sorted[k + 1], sorted[k]), 0) << escaped(sorted[k + 1]) << " > " << escaped(sorted[k]);
    }
    Paths shuffled = sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::sort(shuffled.begin(), shuffled.end(), naturalLess);
    EXPECT_EQ(shuffled, sorted);
}

TEST(DroppedFiles, AudioExtensionsInAnyCase)
{
    for (std::string_view name : {"a.wav", "a.MP3", "a.flac", "a.Ogg", "a.oga", "a.opus", "a.m4a", "a.aac", "a.wma",
                                  "a.mid", "a.MIDI", ".mp3", "x.tar.flac"})
        EXPECT_TRUE(hasAudioExtension(name)) << name;
    for (std::string_view name : {"", "mp3", "a.mp4", "a.mp3.txt", "a.wave", "a.mp3 ", "amp3", "a.m4", "a.jpg"})
        EXPECT_FALSE(hasAudioExtension(name)) << name;
}

// A music folder with nested folders, files that are no tracks, a link loop,
// a link to a track elsewhere, a broken link, a pipe and a non-UTF-8 name.
class DroppedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path m = music();
        for (const char* name : {"track10.mp3", "track2.MP3", "Track1.flac", "cover.jpg", "notes.txt", "noext",
                                 "a b#%.m4a", "\xFF\xFE.wma", "UPPER.MIDI", "disc 2/01 intro.ogg",
                                 "disc 2/readme.txt", "disc 2/deep/x.opus", "disc 2/zz.flac", "disc 10/song.wav",
                                 "fake.mp3/z.mid"}) {
            fs::create_directories((m / name).parent_path());
            writeBytes(m / name, "x");
        }
        fs::create_directory(m / "empty");
        writeBytes(scratch.path() / "outside.oga", "x");
        fs::create_directory_symlink(".", m / "loop");
        fs::create_directory_symlink("..", m / "up.flac"); // a folder, whatever its name
        fs::create_symlink("../outside.oga", m / "alias.oga");
        fs::create_symlink("missing.mp3", m / "broken.mp3");
        ASSERT_EQ(::mkfifo((m / "pipe.aac").c_str(), 0600), 0);
    }

    fs::path music() const { return scratch.path() / "Music"; }

    // The tracks of the folder, in the order the walk must give them.
    static Paths tracksBelow(const std::string& prefix)
    {
        Paths paths;
        for (const char* name : {"a b#%.m4a", "alias.oga", "disc 2/01 intro.ogg", "disc 2/deep/x.opus",
                                 "disc 2/zz.flac", "disc 10/song.wav", "fake.mp3/z.mid", "Track1.flac", "track2.MP3",
                                 "track10.mp3", "UPPER.MIDI", "\xFF\xFE.wma"})
            paths.push_back(prefix + name);
        return paths;
    }

    ScratchDir scratch;
};

TEST_F(DroppedFolder, GivesItsTracksDepthFirstInNaturalOrder)
{
    const std::string root = music().string();
    const Paths files = filesOfDrop({root});
    EXPECT_EQ(files, tracksBelow(root + "/"));
    for (std::size_t k = 0; k < files.size(); ++k)
        EXPECT_TRUE(fs::is_regular_file(files[k])) << escaped(files[k]);

    // A folder dropped with a final slash gets no second one.
    EXPECT_EQ(filesOfDrop({root + "/"}), tracksBelow(root + "/"));
}

TEST_F(DroppedFolder, FilesStayAsGivenAmongFoldersInTheirOrder)
{
    const std::string root = music().string();
    const std::string other = (scratch.path() / "notes.txt").string();
    const std::string missing = (scratch.path() / "gone.mp3").string();
    writeBytes(other, "not a track, but dropped by name");
    Paths expected = {other, root + "/disc 10/song.wav", missing};
    Paths inLoop = tracksBelow(root + "/loop/"); // a dropped link to a folder is that folder
    expected.insert(expected.end(), inLoop.begin(), inLoop.end());
    expected.push_back(other);
    EXPECT_EQ(filesOfDrop({other, root + "/disc 10", missing, root + "/loop", other}), expected);
}

// Mounts a folder onto another for the scope, in a mount namespace of this
// process's own, so that nothing else on the machine sees it.
class BindMount {
public:
    BindMount(const fs::path& folder, const fs::path& onto) : onto_(onto)
    {
        mounted_ = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount(folder.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount()
    {
        if (mounted_)
            ::umount2(onto_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path onto_;
    bool mounted_ = false;
};

TEST_F(DroppedFolder, AFolderMountedInsideItselfIsEnteredOnce)
{
    fs::create_directory(music() / "disc 2" / "again");
    const BindMount loop(music(), music() / "disc 2" / "again");
    if (!loop.mounted())
        GTEST_SKIP() << "no bind mount here (needs root and a mount namespace)";
    const std::string root = music().string();
    ASSERT_TRUE(fs::exists(music() / "disc 2/again/disc 2/zz.flac"));
    EXPECT_EQ(filesOfDrop({root}), tracksBelow(root + "/"));
}

TEST_F(DroppedFolder, NamesThePlaylistCannotHoldArePassedOverAndCounted)
{
    const fs::path m = music();
    const fs::path odd = scratch.path() / "Odd";
    for (const char* name : {"new\nline.wav", "carriage\rreturn.wav", "both\r\n.mp3", "sub\nfolder/a.mp3",
                             "sub\nfolder/b.mp3", " leading blank.wav", "\tleading tab.wav", "fine.wav"}) {
        fs::create_directories((odd / name).parent_path());
        writeBytes(odd / name, "x");
    }
    writeBytes(scratch.path() / "dropped\nby name.ogg", "x");
    const std::string root = odd.string();

    WalkControl control;
    const DropContents contents =
        contentsOfDrop({root, (scratch.path() / "dropped\nby name.ogg").string(), (m / "track2.MP3").string()}, &control);
    // Below a folder a name starts after a '/': a blank there is held.
    const Paths held = {root + "/\tleading tab.wav", root + "/ leading blank.wav", root + "/fine.wav",
                        (m / "track2.MP3").string()};
    EXPECT_EQ(storedTexts(contents.texts), held);
    EXPECT_EQ(contents.passedOver, 6u);
    EXPECT_EQ(control.tracksFound(), 10u) << "progress counts what was found";

    // A text as the window shows it: the escaped byte of a name in no
    // character set is held like any other.
    const DropContents latin1 = contentsOfDrop({(m / "\xFF\xFE.wma").string()});
    EXPECT_EQ(storedTexts(latin1.texts), Paths{m.string() + "/\xED\xB3\xBF\xED\xB3\xBE.wma"});
    EXPECT_EQ(latin1.passedOver, 0u);
}

TEST_F(DroppedFolder, ACancelledWalkEndsAtOnce)
{
    WalkControl control;
    control.cancel();
    EXPECT_TRUE(filesOfDrop({music().string(), music().string()}, &control).empty());
    EXPECT_EQ(control.tracksFound(), 0u);
}

} // namespace
} // namespace sollumo::adding
