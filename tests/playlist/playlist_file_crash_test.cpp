// Writes that fail or are cut off midway must leave the old playlist whole.

#include "exceptions.h"
#include "locale_codec.h"
#include "playlist_file.h"
#include "playlist_format.h"
#include "playlist_test_support.h"
#include "process_conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <random>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sollumo::playlist {
namespace {
namespace fs = std::filesystem;
using testing::LocaleScope;
using testing::namesIn;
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
            album = tree.append(kNoNode, text::ProgramTextView::adopt("/home/listener/Music/Some Artist/Album " + std::to_string(i / 20)));
        else
            tree.append(album, text::ProgramTextView::adopt("/home/listener/Music/Some Artist/Album/" + std::to_string(i) +
                                                                 " - A Track Title.flac"));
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

// In a folder that takes no new file the playlist is written over in place:
// its room is taken first, so a full disk still leaves it as it was, and no
// space stays taken.
TEST_F(WriteFailure, DiskFullOnSmallTmpfsReportsAndKeepsTheOldFile)
{
    fs::create_directories(kFolder);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string mountPoint = fs::absolute(kFolder).string();
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); FileSizeLimit covers it";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    PlaylistTree tree;
    fillTree(tree, 3000); // about 250 KB
    auto save = [&]() -> std::string {
        try {
            PlaylistFile().save(tree);
            return "saved";
        } catch (const EFCreateError& e) {
            return e.message().toStdString();
        }
    };

    for (const bool readOnlyFolder : {false, true}) {
        const char* setup = readOnlyFolder ? "read-only folder" : "writable folder";
        ::chmod(kFolder.c_str(), 0755);
        writeBytes(kFile, kOld);
        struct stat before {};
        ASSERT_EQ(::stat(kFile.c_str(), &before), 0);
        std::optional<std::string> result;
        if (readOnlyFolder) {
            ASSERT_EQ(::chown(kFolder.c_str(), testing::unprivilegedUid(), testing::unprivilegedGid()), 0);
            ASSERT_EQ(::chown(kFile.c_str(), testing::unprivilegedUid(), testing::unprivilegedGid()), 0);
            ::chmod(kFolder.c_str(), 0555);
            result = testing::runUnprivileged(save);
            ::chmod(kFolder.c_str(), 0755);
            if (!result)
                GTEST_SKIP() << "cannot drop root's privileges in a child";
        } else {
            result = save();
        }
        EXPECT_EQ(*result, expectedCreateError("No space left on device")) << setup;
        EXPECT_TRUE(readBytes(kFile) == kOld) << setup << ": the old playlist is gone";
        struct stat after {};
        ASSERT_EQ(::stat(kFile.c_str(), &after), 0);
        EXPECT_EQ(after.st_blocks, before.st_blocks) << setup;
        EXPECT_EQ(std::distance(fs::directory_iterator(kFolder), fs::directory_iterator()), 1) << setup;
    }
}

// The file size limit stops the write midway. In a folder that takes no new
// file, on a file system that cannot reserve room (fallocate refused, as on
// NFS 3), the room is taken by writing past the old end, so the limit still
// shows before the old bytes are touched.
TEST_F(WriteFailure, FileSizeLimitReportsAndKeepsTheOldFile)
{
    const struct {
        const char* setup;
        bool readOnlyFolder;
    } rows[] = {
        {"writable folder", false},
        {"read-only folder, no room reserved", true},
    };
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const auto& row : rows) {
        fs::remove_all("Resource");
        fs::create_directories(kFolder);
        writeBytes(kFile, kOld);
        struct stat before {};
        ASSERT_EQ(::stat(kFile.c_str(), &before), 0);
        // The limit and the filter are for good, so they are set in a child.
        auto save = [&]() -> std::string {
            if (row.readOnlyFolder && !testing::refuseSystemCall(SYS_fallocate, EOPNOTSUPP))
                return "no filter";
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16384, 16384};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            PlaylistTree tree;
            fillTree(tree, 1000);
            try {
                PlaylistFile().save(tree);
                return "saved";
            } catch (const EFCreateError& e) {
                return e.message().toStdString();
            }
        };
        std::optional<std::string> result;
        if (row.readOnlyFolder) {
            ASSERT_EQ(::chown(kFolder.c_str(), testing::unprivilegedUid(), testing::unprivilegedGid()), 0);
            ASSERT_EQ(::chown(kFile.c_str(), testing::unprivilegedUid(), testing::unprivilegedGid()), 0);
            ::chmod(kFolder.c_str(), 0555);
            result = testing::runUnprivileged(save);
            ::chmod(kFolder.c_str(), 0755);
            if (!result)
                GTEST_SKIP() << "cannot drop root's privileges in a child";
            if (*result == "no filter")
                GTEST_SKIP() << "the kernel refused a seccomp filter";
        } else {
            result = testing::runInChild(save);
        }
        EXPECT_EQ(*result, expectedCreateError("File too large")) << row.setup;
        EXPECT_TRUE(readBytes(kFile) == kOld) << row.setup << ": the old playlist is gone";
        struct stat after {};
        ASSERT_EQ(::stat(kFile.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size) << row.setup;
        EXPECT_EQ(namesIn(kFolder), std::vector<std::string>{"Playlist.txt"}) << row.setup;
    }
}

// Whether pid holds open a file in folder other than the playlist: a new
// file being written, named or not ("#123 (deleted)").
bool writingIn(pid_t pid, const fs::path& folder)
{
    const std::string prefix = fs::absolute(folder).string() + "/";
    const std::string playlist = fs::absolute(kFile).string();
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.starts_with(prefix) && target != playlist)
            return true;
    }
    return false;
}

// A writer killed at a random moment of its write leaves the old playlist or
// the complete new one, never a cut-off file, and after the next save the
// folder holds the playlist alone. Without unnamed files (vfat) a kill
// leaves a partly written hidden file, which that next save removes.
TEST_F(WriteFailure, WriterKilledMidWriteLeavesAWholeFileAndTheNextSaveNoDebris)
{
    fs::create_directories(kFolder);
    PlaylistTree tree;
    fillTree(tree, 200000); // about 16 MB
    text::LocaleCodec codec;
    const std::string complete = encodePlaylist(tree, codec);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayUs(0, 30000);

    for (const bool unnamedFiles : {true, false}) {
        const char* setup = unnamedFiles ? "unnamed files" : "no unnamed files";
        int midWrite = 0;
        int leftBehind = 0;
        for (int kill = 0; kill < 4; ++kill) {
            writeBytes(kFile, kOld);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (!unnamedFiles && !testing::refuseUnnamedFiles())
                    ::_exit(3);
                for (;;)
                    PlaylistFile().save(tree);
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!writingIn(child, kFolder) && std::chrono::steady_clock::now() < deadline)
                ::usleep(100);
            ::usleep(static_cast<useconds_t>(delayUs(random)));
            midWrite += writingIn(child, kFolder);
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << setup << ": the writer stopped by itself";

            const std::string now = readBytes(kFile);
            EXPECT_TRUE(now == kOld || now == complete) << setup << ": torn playlist of " << now.size() << " bytes";
            leftBehind += namesIn(kFolder).size() > 1;
            PlaylistFile().save(tree);
            EXPECT_EQ(namesIn(kFolder), std::vector<std::string>{"Playlist.txt"}) << setup;
            EXPECT_TRUE(readBytes(kFile) == complete) << setup;
        }
        EXPECT_GT(midWrite, 0) << setup << ": no kill landed during a write";
        if (!unnamedFiles) {
            EXPECT_GT(leftBehind, 0) << setup << ": no kill left a file to clear";
        }
    }
}

} // namespace
} // namespace sollumo::playlist
