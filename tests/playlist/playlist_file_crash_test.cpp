// Writes that fail or are cut off midway must leave the old playlist whole.

#include "exceptions.h"
#include "locale_codec.h"
#include "playlist_file.h"
#include "playlist_format.h"
#include "playlist_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sollumo::playlist {
namespace {
namespace fs = std::filesystem;
using testing::LocaleScope;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

const fs::path kFolder = "Resource/Playlist";
const fs::path kFile = kFolder / "Playlist.txt";
const std::string kOld = "\xEF\xBB\xBF" "old\r\n\tchild\r\n";

void fillTree(PlaylistTree& tree, int nodes)
{
    NodeId album = kNoNode;
    for (int i = 0; i < nodes; ++i) {
        if (i % 20 == 0)
            album = tree.append(kNoNode, "/home/listener/Music/Some Artist/Album " + std::to_string(i / 20));
        else
            tree.append(album, "/home/listener/Music/Some Artist/Album/" + std::to_string(i) + " - A Track Title.flac");
    }
}

std::string expectedCreateError(const char* reason)
{
    return "Cannot create file \"" + (fs::current_path() / kFile).string() + "\". " + reason;
}

class WriteFailure : public ::testing::Test {
protected:
    LocaleScope locale{testing::kUtf8Locale};
    ScratchDir dir;
};

TEST_F(WriteFailure, DiskFullOnSmallTmpfsReportsAndKeepsTheOldFile)
{
    fs::create_directories(kFolder);
    const std::string mountPoint = fs::absolute(kFolder).string();
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); FileSizeLimit covers it";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    writeBytes(kFile, kOld);
    PlaylistTree tree;
    fillTree(tree, 3000); // about 250 KB
    try {
        PlaylistFile().save(tree);
        ADD_FAILURE() << "a full disk went unnoticed";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.message().toStdString(), expectedCreateError("No space left on device"));
    }
    EXPECT_EQ(readBytes(kFile), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(kFolder), fs::directory_iterator()), 1);
}

TEST_F(WriteFailure, FileSizeLimitReportsAndKeepsTheOldFile)
{
    fs::create_directories(kFolder);
    writeBytes(kFile, kOld);
    // The limit is for good, so it is set in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16384, 16384};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        PlaylistTree tree;
        fillTree(tree, 1000);
        try {
            PlaylistFile().save(tree);
            ::_exit(2);
        } catch (const EFCreateError& e) {
            ::_exit(e.message().toStdString() == expectedCreateError("File too large") ? 0 : 3);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: saved; 3: other message; 4: other failure";
    EXPECT_EQ(readBytes(kFile), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(kFolder), fs::directory_iterator()), 1);
}

bool tempFileIn(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename() != "Playlist.txt")
            return true;
    return false;
}

// A writer killed at any moment leaves the old playlist or the complete new
// one, never a cut-off file. Kills land while the new file is being written.
TEST_F(WriteFailure, WriterKilledMidWriteLeavesAWholeFile)
{
    fs::create_directories(kFolder);
    PlaylistTree tree;
    fillTree(tree, 200000); // about 16 MB
    LocaleCodec codec;
    const std::string complete = encodePlaylist(tree, codec);

    int midWrite = 0;
    for (int attempt = 0; attempt < 5 && midWrite < 2; ++attempt) {
        writeBytes(kFile, kOld);
        for (const auto& entry : fs::directory_iterator(kFolder))
            if (entry.path().filename() != "Playlist.txt")
                fs::remove(entry.path());

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;)
                PlaylistFile().save(tree);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Kill as soon as a write shows: a new file beside it, or this one changing.
        auto writing = [] {
            std::error_code ec;
            return tempFileIn(kFolder) || fs::file_size(kFile, ec) != kOld.size();
        };
        while (!writing() && std::chrono::steady_clock::now() < deadline)
            ::usleep(200);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const std::string now = readBytes(kFile);
        EXPECT_TRUE(now == kOld || now == complete) << "torn playlist of " << now.size() << " bytes";
        if (tempFileIn(kFolder) && now == kOld)
            ++midWrite;
        PlaylistTree reread;
        EXPECT_NO_THROW(PlaylistFile().load(reread));
    }
    EXPECT_GT(midWrite, 0) << "no kill landed during a write";
}

} // namespace
} // namespace sollumo::playlist
