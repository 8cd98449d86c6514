#include "exceptions.h"
#include "file_replace.h"
#include "playlist_file.h"
#include "playlist_test_support.h"
#include "process_conditions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <regex>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sollumo::playlist {
namespace {
namespace fs = std::filesystem;
using testing::build;
using testing::dump;
using testing::LocaleScope;
using testing::namesIn;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;
using Names = std::vector<std::string>;

const fs::path kFolder = "Resource/Playlist";
const fs::path kFile = kFolder / "Playlist.txt";

std::string full(const fs::path& relative) { return (fs::current_path() / relative).string(); }

// "0640": a file's permission bits.
std::string mode(mode_t bits)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(bits & 07777));
    return text;
}

// Sets an environment variable for the scope.
class EnvScope {
public:
    EnvScope(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvScope()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class PlaylistFileOnDisk : public ::testing::Test {
protected:
    LocaleScope locale{testing::kUtf8Locale};
    ScratchDir dir;
    // A backup that cannot stand beside the playlist goes here, never to the
    // real home.
    const fs::path stateHome = dir.path() / "state";
    EnvScope state{"XDG_STATE_HOME", stateHome.string()};
};

// The copies in the state folder, with the bytes of each.
std::map<std::string, std::string> keptInState(const fs::path& stateHome)
{
    std::map<std::string, std::string> kept;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(stateHome / "sollumo", ec))
        kept[entry.path().filename().string()] = readBytes(entry.path());
    return kept;
}

// "Playlist.txt.2026-12-16_13-50-00.bak": the copy's dated name.
bool isDatedCopyName(const std::string& name)
{
    return std::regex_match(name, std::regex(R"(Playlist\.txt\.\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.bak)"));
}

// Bounds a call that may wait for ever (opening a FIFO): run in a child that
// an alarm ends; a call that blocked gives "child failed".
std::string boundedInChild(const std::function<std::string()>& body)
{
    return testing::runInChild([&] {
        ::alarm(10);
        return body();
    });
}

// What can stand at the playlist's place besides a file. False when this
// process may not make it (a device node needs root).
bool makeSpecial(const std::string& setup, const fs::path& at)
{
    if (setup == "a FIFO in its place")
        return ::mkfifo(at.c_str(), 0644) == 0;
    if (setup == "a link to a FIFO") {
        fs::create_directory("elsewhere");
        fs::create_symlink("../../elsewhere/fifo", at);
        return ::mkfifo("elsewhere/fifo", 0644) == 0;
    }
    if (setup == "a device in its place") // the null device's numbers
        return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    return true;
}

TEST_F(PlaylistFileOnDisk, ReadsAndWritesBelowTheCurrentDirectory)
{
    fs::create_directories(kFolder);
    writeBytes(kFile, "A\nB\n\tC");
    PlaylistTree tree;
    build(tree, "0:stale\n");
    PlaylistFile().load(tree);
    EXPECT_EQ(dump(tree), "0:A\n0:B\n1:C\n");

    tree.append(kNoNode, "D");
    PlaylistFile().save(tree);
    EXPECT_EQ(readBytes(kFile), "\xEF\xBB\xBF" "A\r\nB\r\n\tC\r\nD\r\n");
    EXPECT_EQ(namesIn(kFolder), std::vector<std::string>{"Playlist.txt"});

    PlaylistTree empty;
    PlaylistFile().save(empty);
    EXPECT_EQ(fs::file_size(kFile), 0u);
    PlaylistFile().load(tree);
    EXPECT_TRUE(tree.empty());
}

TEST_F(PlaylistFileOnDisk, OpenFailureNamesTheFullPathAndLeavesTheTreeEmpty)
{
    const struct {
        const char* setup;
        const char* reason;
    } rows[] = {
        {"no folder", "No such file or directory"},
        {"no file", "No such file or directory"},
        {"a folder in its place", "Is a directory"},
        // Refused without being opened: a FIFO would wait for a writer for ever.
        {"a FIFO in its place", "Invalid argument"},
        {"a link to a FIFO", "Invalid argument"},
        {"a device in its place", "Invalid argument"},
    };
    for (const auto& row : rows) {
        fs::remove_all("Resource");
        fs::remove_all("elsewhere");
        if (row.setup != std::string_view("no folder"))
            fs::create_directories(kFolder);
        if (row.setup == std::string_view("a folder in its place"))
            fs::create_directory(kFile);
        if (!makeSpecial(row.setup, kFile))
            continue;
        const std::string result = boundedInChild([] {
            PlaylistTree tree;
            build(tree, "0:A\n1:B\n");
            try {
                PlaylistFile().load(tree);
                return std::string("loaded");
            } catch (const EFOpenError& e) {
                return e.message().toStdString() + (tree.empty() ? "" : " (tree not emptied)");
            }
        });
        EXPECT_EQ(result, "Cannot open file \"" + full(kFile) + "\". " + row.reason) << row.setup;
    }
}

// Each row leaves the playlist unwritable in its own way; the message names
// the full path and the reason, the old file keeps its bytes, the tree stays.
TEST_F(PlaylistFileOnDisk, CreateFailureKeepsTheOldFileAndTheTree)
{
    const struct {
        const char* setup;
        const char* reason;
    } rows[] = {
        {"no folder", "No such file or directory"},
        {"read-only file", "Permission denied"},
        {"link to a read-only file", "Permission denied"},
        {"a folder in its place", "Is a directory"},
        // Neither replaced by a file nor written into.
        {"a FIFO in its place", "Invalid argument"},
        {"a link to a FIFO", "Invalid argument"},
        {"a device in its place", "Invalid argument"},
    };
    for (const auto& row : rows) {
        const std::string setup = row.setup;
        fs::remove_all("Resource");
        fs::remove_all("elsewhere");
        if (setup != "no folder")
            fs::create_directories(kFolder);
        if (!makeSpecial(setup, kFile))
            continue;
        if (setup == "read-only file") {
            writeBytes(kFile, "old\r\n");
            fs::permissions(kFile, fs::perms::owner_read | fs::perms::group_read);
        } else if (setup == "link to a read-only file") {
            fs::create_directory("elsewhere");
            writeBytes("elsewhere/real.txt", "old\r\n");
            fs::permissions("elsewhere/real.txt", fs::perms::owner_read);
            fs::create_symlink("../../elsewhere/real.txt", kFile);
        } else if (setup == "a folder in its place") {
            fs::create_directory(kFile);
        }
        PlaylistTree tree;
        build(tree, "0:new\n");
        try {
            PlaylistFile().save(tree);
            ADD_FAILURE() << setup << ": saved (running as root must not matter)";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.message().toStdString(), "Cannot create file \"" + full(kFile) + "\". " + row.reason) << setup;
        }
        EXPECT_EQ(dump(tree), "0:new\n");
        if (setup == "read-only file") {
            EXPECT_EQ(readBytes(kFile), "old\r\n");
            EXPECT_EQ(namesIn(kFolder), std::vector<std::string>{"Playlist.txt"});
        }
        if (setup == "link to a read-only file") {
            EXPECT_EQ(readBytes("elsewhere/real.txt"), "old\r\n");
        }
        if (setup == "a FIFO in its place" || setup == "a link to a FIFO") {
            EXPECT_TRUE(fs::is_fifo(kFile)) << setup;
            EXPECT_EQ(namesIn(kFolder), std::vector<std::string>{"Playlist.txt"}) << setup;
        }
        if (setup == "a device in its place") {
            EXPECT_TRUE(fs::is_character_file(fs::symlink_status(kFile))) << setup;
        }
    }
}

TEST_F(PlaylistFileOnDisk, ReplaceKeepsPermissionBitsAndSymbolicLinks)
{
    fs::create_directories(kFolder);
    fs::create_directory("elsewhere");
    writeBytes("elsewhere/real.txt", "old\r\n");
    ::chmod("elsewhere/real.txt", 0640);
    fs::create_symlink("../../elsewhere/real.txt", kFile);

    PlaylistTree tree;
    build(tree, "0:A\n");
    PlaylistFile().save(tree);
    EXPECT_TRUE(fs::is_symlink(kFile));
    EXPECT_EQ(fs::read_symlink(kFile), "../../elsewhere/real.txt");
    EXPECT_EQ(readBytes("elsewhere/real.txt"), "\xEF\xBB\xBF" "A\r\n");
    struct stat st {};
    ASSERT_EQ(::stat("elsewhere/real.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn("elsewhere"), std::vector<std::string>{"real.txt"});

    // A link whose file is gone: the file is made where the link points.
    fs::remove("elsewhere/real.txt");
    PlaylistFile().save(tree);
    EXPECT_TRUE(fs::is_symlink(kFile));
    EXPECT_EQ(readBytes("elsewhere/real.txt"), "\xEF\xBB\xBF" "A\r\n");
}

TEST_F(PlaylistFileOnDisk, PartialReadKeepsTheOriginalOnceBeforeTheFirstRewrite)
{
    fs::create_directories(kFolder);
    const std::string original = "A\r\n\t\t\tlost\r\nalso lost\r\n";
    writeBytes(kFile, original);
    ::chmod(kFile.c_str(), 0604);

    PlaylistTree tree;
    PlaylistFile file; // remembers the partial read until its next save
    EXPECT_THROW(file.load(tree), ETreeViewError);
    EXPECT_EQ(dump(tree), "0:A\n");
    EXPECT_FALSE(fs::exists(kFolder / "Playlist.txt.bak")); // reading writes nothing

    file.save(tree);
    EXPECT_EQ(readBytes(kFolder / "Playlist.txt.bak"), original);
    struct stat st {};
    ASSERT_EQ(::stat((kFolder / "Playlist.txt.bak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(readBytes(kFile), "\xEF\xBB\xBF" "A\r\n");

    // Once only: the next rewrite leaves the kept copy alone.
    fs::remove(kFolder / "Playlist.txt.bak");
    file.save(tree);
    EXPECT_FALSE(fs::exists(kFolder / "Playlist.txt.bak"));
}

// After a partial read, a copy that cannot stand beside the playlist goes to
// the user's state folder under a dated name, and the user is told once where;
// only when that fails too is the save refused, naming the place beside.
TEST_F(PlaylistFileOnDisk, PartialReadWithNoRoomForTheCopyKeepsItInTheStateFolder)
{
    const std::string original = "A\r\n\t\tlost\r\n";
    const struct {
        const char* setup;
        const char* error; // nullptr: saved, the copy in the state folder
    } rows[] = {
        {"a folder named like the copy", nullptr},
        {"a FIFO named like the copy", nullptr},
        {"a folder named like the copy, no state folder", "Is a directory"},
    };
    for (const auto& row : rows) {
        const std::string setup = row.setup;
        fs::remove_all("Resource");
        fs::remove_all(stateHome);
        fs::create_directories(kFolder);
        writeBytes(kFile, original);
        if (setup.starts_with("a folder"))
            fs::create_directory(kFolder / "Playlist.txt.bak");
        else
            ASSERT_EQ(::mkfifo((kFolder / "Playlist.txt.bak").c_str(), 0644), 0);
        if (setup.ends_with("no state folder"))
            writeBytes(stateHome, "a file where the folder should be");
        std::vector<std::string> told;
        PlaylistTree tree;
        PlaylistFile file(kPlaylistPath, [&](const QString& text) { told.push_back(text.toStdString()); });
        EXPECT_THROW(file.load(tree), ETreeViewError);

        const std::string result = boundedInChild([&] {
            try {
                file.save(tree);
                std::string out = "saved";
                for (const auto& text : told)
                    out += "|" + text;
                file.save(tree); // told once: the copy is owed no more
                return out + "|" + std::to_string(told.size());
            } catch (const EFCreateError& e) {
                return e.message().toStdString();
            }
        });
        const auto kept = fs::is_directory(stateHome) ? keptInState(stateHome) : decltype(keptInState({})){};
        if (row.error) {
            EXPECT_EQ(result, "Cannot create file \"" + full(kFolder / "Playlist.txt.bak") + "\". " + row.error)
                << setup;
            EXPECT_EQ(readBytes(kFile), original) << setup;
            EXPECT_TRUE(kept.empty()) << setup;
        } else {
            ASSERT_EQ(kept.size(), 1u) << setup;
            const auto& [name, bytes] = *kept.begin();
            EXPECT_TRUE(isDatedCopyName(name)) << name;
            EXPECT_EQ(bytes, original) << setup;
            const std::string where = (stateHome / "sollumo" / name).string();
            EXPECT_EQ(result, "saved|The playlist was not read to its end. The file as it was could not be kept "
                              "beside it and is kept as \"" + where + "\".|1") << setup;
            EXPECT_EQ(readBytes(kFile), "\xEF\xBB\xBF" "A\r\n") << setup;
        }
        EXPECT_EQ(namesIn(kFolder), (std::vector<std::string>{"Playlist.txt", "Playlist.txt.bak"})) << setup;
    }
}

// A save killed midway leaves a hidden file named after the playlist, its
// process and a count, which the next save removes, its own and the backup's
// alike, unless its writer still holds it (a save going on in another
// process). Names that only look alike are not touched.
TEST_F(PlaylistFileOnDisk, SaveRemovesWhatKilledSavesLeftButNotLiveOnes)
{
    fs::create_directories(kFolder);
    writeBytes(kFile, "old\r\n");
    const Names leftovers = {".Playlist.txt.4242.0.tmp", ".Playlist.txt.bak.4242.1.tmp", ".Playlist.txt.77.12.tmp"};
    const Names lookalikes = {".Playlist.txt.tmp", ".Playlist.txt.x.1.tmp", ".Playlist.txt.1.tmp.old",
                              "Playlist.txt.5.6.tmp", ".Other.txt.5.6.tmp"};
    for (const auto& name : leftovers)
        writeBytes(kFolder / name, std::string(10000, 'x'));
    for (const auto& name : lookalikes)
        writeBytes(kFolder / name, "keep");
    // What cannot be opened for a lock is not known to be dead: it stays.
    const Names unopenable = {".Playlist.txt.4244.0.tmp", ".Playlist.txt.4245.0.tmp"};
    fs::create_directory(kFolder / unopenable[0]);
    fs::create_symlink("Playlist.txt", kFolder / unopenable[1]);
    const std::string live = ".Playlist.txt.4243.0.tmp";
    writeBytes(kFolder / live, "being written");
    const int liveFd = ::open((kFolder / live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);

    PlaylistTree tree;
    build(tree, "0:A\n");
    PlaylistFile().save(tree);
    Names expected = lookalikes;
    expected.insert(expected.end(), unopenable.begin(), unopenable.end());
    expected.push_back("Playlist.txt");
    expected.push_back(live);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(kFolder), expected);
    EXPECT_EQ(readBytes(kFile), "\xEF\xBB\xBF" "A\r\n");

    // Where a lock is refused for another reason than being held (flock on
    // NFS over a read-only descriptor: EBADF), nothing is known dead either.
    ::close(liveFd); // its writer is gone
    const std::string result = testing::runInChild([&]() -> std::string {
        if (!testing::refuseSystemCall(SYS_flock, EBADF))
            return "no filter";
        PlaylistFile().save(tree);
        return "saved";
    });
    EXPECT_TRUE(result == "saved" || result == "no filter") << result;
    EXPECT_EQ(namesIn(kFolder), expected);

    PlaylistFile().save(tree);
    expected.erase(std::find(expected.begin(), expected.end(), live));
    EXPECT_EQ(namesIn(kFolder), expected);
}

// Two processes saving at once where the file system has no unnamed files:
// each clears leftovers while the other writes under a hidden name, and
// neither may take the other's file (which failed that save's rename).
TEST_F(PlaylistFileOnDisk, ConcurrentSavesWithoutUnnamedFilesKeepEachOthersFiles)
{
    constexpr int kSaves = 1500;
    fs::create_directories(kFolder);
    PlaylistTree tree;
    build(tree, "0:A\n");
    const std::vector<std::string> results = testing::runInChildren(2, [&]() -> std::string {
        if (!testing::refuseUnnamedFiles())
            return "no filter";
        int failed = 0;
        std::string first;
        for (int i = 0; i < kSaves; ++i) {
            try {
                PlaylistFile().save(tree);
            } catch (const EFCreateError& e) {
                if (failed++ == 0)
                    first = e.message().toStdString();
            }
        }
        return std::to_string(failed) + " failed " + first;
    });
    if (results[0] == "no filter")
        GTEST_SKIP() << "the kernel refused a seccomp filter";
    EXPECT_EQ(results[0], "0 failed ");
    EXPECT_EQ(results[1], "0 failed ");
    EXPECT_EQ(namesIn(kFolder), Names{"Playlist.txt"});
}

// Where the file system has no unnamed files (vfat), the new file is made
// under a hidden name: the save keeps every rule and leaves only the playlist.
TEST_F(PlaylistFileOnDisk, SavesWhereTheFileSystemHasNoUnnamedFiles)
{
    fs::create_directories(kFolder);
    writeBytes(kFile, "A\r\n\t\t\tlost\r\n");
    ::chmod(kFile.c_str(), 0640);
    PlaylistTree tree;
    PlaylistFile file; // remembers the partial read until its next save
    EXPECT_THROW(file.load(tree), ETreeViewError);
    tree.append(kNoNode, "B");

    const std::string result = testing::runInChild([&]() -> std::string {
        if (!testing::refuseUnnamedFiles())
            return "no filter";
        if (::open(kFolder.c_str(), O_TMPFILE | O_WRONLY, 0600) >= 0 || errno != EOPNOTSUPP)
            return "unnamed files still made";
        file.save(tree);
        return "saved";
    });
    if (result == "no filter")
        GTEST_SKIP() << "the kernel refused a seccomp filter";
    EXPECT_EQ(result, "saved");
    EXPECT_EQ(readBytes(kFile), "\xEF\xBB\xBF" "A\r\nB\r\n");
    EXPECT_EQ(readBytes(kFolder / "Playlist.txt.bak"), "A\r\n\t\t\tlost\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(kFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(kFolder), (Names{"Playlist.txt", "Playlist.txt.bak"}));
}

// Where the new file has a name from its creation on (no unnamed files), no
// other user may open it before it has the old file's mode: it is made 0600
// and has the old mode by its first byte. Seen with umask 0, where a file
// made 0666 would be open to all; with the mode change refused, the file
// keeps the mode it was made with.
TEST_F(PlaylistFileOnDisk, ANamedReplacementIsPrivateUntilItHasTheOldMode)
{
    struct Row {
        mode_t old;
        bool modeChangeRefused;
        const char* expected; // the new file's mode at its first byte, then at the end
    };
    const Row rows[] = {
        {0600, false, "0600 0600"},
        {0640, false, "0640 0640"},
        {0644, true, "0600 0600"},
    };
    fs::create_directories(kFolder);
    const std::string target = full(kFile);
    for (const Row& row : rows) {
        writeBytes(kFile, "old\r\n");
        ::chmod(kFile.c_str(), row.old);
        const std::string result = testing::runInChild([&]() -> std::string {
            if (!testing::refuseUnnamedFiles() || (row.modeChangeRefused && !testing::refuseSystemCall(SYS_fchmod, EPERM)))
                return "no filter";
            ::umask(0);
            std::string seen;
            const int e = files::replaceFile(target, [&](const files::Sink& sink) {
                for (const std::string& name : namesIn(kFolder)) {
                    struct stat st {};
                    if (name.starts_with(".Playlist.txt.") && ::stat((kFolder / name).c_str(), &st) == 0)
                        seen += mode(st.st_mode);
                }
                return sink("new\r\n");
            });
            struct stat st {};
            if (e || ::stat(target.c_str(), &st) != 0)
                return "failed";
            return seen + " " + mode(st.st_mode);
        });
        if (result == "no filter")
            GTEST_SKIP() << "the kernel refused a seccomp filter";
        EXPECT_EQ(result, row.expected) << std::oct << row.old;
        EXPECT_EQ(readBytes(kFile), "new\r\n");
    }
}

// A folder that takes no new file (0555 for a user without root's
// privileges): a playlist that may be written is written over in place, the
// same file cut to its new length; one that may not, or none, fails as
// before. After a partial read the backup still comes first.
TEST_F(PlaylistFileOnDisk, ReadOnlyFolderWritesAWritablePlaylistInPlace)
{
    const std::string longOld = "/an/old/track/with/a/name/longer/than/what/replaces/it.ogg\r\n";
    const std::string partial = "A\r\n\t\tlost\r\n";
    const struct {
        const char* setup;
        mode_t mode; // 0: no playlist
        std::string old;
        const char* backup; // a writable backup already there
        std::string added;  // the node added to the tree before the save
        const char* error;  // nullptr: saved
        std::string after;
        bool stateFolder = true; // the user may write the state folder
    } rows[] = {
        {"writable playlist", 0644, longOld + longOld, nullptr, "new", nullptr, "\xEF\xBB\xBF" "new\r\n"},
        {"read-only playlist", 0444, longOld, nullptr, "new", "Playlist.txt\". Permission denied", longOld},
        {"no playlist", 0, "", nullptr, "new", "Playlist.txt\". Permission denied", ""},
        // The copy goes to the state folder.
        {"partial read, no backup", 0644, partial, nullptr, std::string(100000, 'n'), nullptr,
         "\xEF\xBB\xBF" "A\r\n" + std::string(100000, 'n') + "\r\n"},
        // Room for the new content is taken before the backup: it must be given back.
        {"partial read, no backup, no state folder", 0644, partial, nullptr, std::string(100000, 'n'),
         "Playlist.txt.bak\". Permission denied", partial, false},
        {"partial read, writable backup", 0644, partial, "an older and longer backup\r\n", "new", nullptr,
         "\xEF\xBB\xBF" "A\r\nnew\r\n"},
    };
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const auto& row : rows) {
        const std::string setup = row.setup;
        fs::remove_all("Resource");
        fs::remove_all(stateHome);
        fs::create_directories(kFolder);
        ASSERT_EQ(::chown(kFolder.c_str(), testing::unprivilegedUid(), testing::unprivilegedGid()), 0);
        fs::create_directory(stateHome);
        ::chmod(stateHome.c_str(), row.stateFolder ? 0755 : 0555);
        ASSERT_EQ(::chown(stateHome.c_str(), testing::unprivilegedUid(), testing::unprivilegedGid()), 0);
        PlaylistTree tree;
        PlaylistFile file; // remembers a partial read until its next save
        if (row.mode) {
            writeBytes(kFile, row.old);
            ::chmod(kFile.c_str(), row.mode);
            ASSERT_EQ(::chown(kFile.c_str(), testing::unprivilegedUid(), testing::unprivilegedGid()), 0);
            if (row.old == partial) {
                EXPECT_THROW(file.load(tree), ETreeViewError);
            }
        }
        if (row.backup) {
            writeBytes(kFolder / "Playlist.txt.bak", row.backup);
            ASSERT_EQ(::chown((kFolder / "Playlist.txt.bak").c_str(), testing::unprivilegedUid(),
                              testing::unprivilegedGid()), 0);
        }
        tree.append(kNoNode, text::ProgramTextView::adopt(row.added));
        struct stat before {};
        ::stat(kFile.c_str(), &before);
        ::chmod(kFolder.c_str(), 0555);

        const std::optional<std::string> result = testing::runUnprivileged([&]() -> std::string {
            try {
                file.save(tree);
                return "saved";
            } catch (const EFCreateError& e) {
                return e.message().toStdString();
            }
        });
        ::chmod(kFolder.c_str(), 0755);
        if (!result)
            GTEST_SKIP() << "cannot drop root's privileges in a child";
        const std::string expected = row.error ? "Cannot create file \"" + full(kFolder) + "/" + row.error : "saved";
        EXPECT_EQ(*result, expected) << setup;
        if (row.mode) {
            EXPECT_EQ(readBytes(kFile), row.after) << setup;
        }
        struct stat now {};
        if (row.mode && ::stat(kFile.c_str(), &now) == 0) {
            EXPECT_EQ(now.st_ino, before.st_ino) << setup;
            EXPECT_EQ(now.st_mode & 07777, row.mode) << setup;
            if (row.error) {
                EXPECT_EQ(now.st_blocks, before.st_blocks) << setup;
            }
        }
        if (row.backup) {
            EXPECT_EQ(readBytes(kFolder / "Playlist.txt.bak"), row.error ? row.backup : row.old) << setup;
        }
        const auto kept = keptInState(stateHome);
        if (row.old == partial && !row.backup && !row.error) {
            ASSERT_EQ(kept.size(), 1u) << setup;
            EXPECT_EQ(kept.begin()->second, partial) << setup;
        } else {
            EXPECT_TRUE(kept.empty()) << setup;
        }
        EXPECT_EQ(namesIn(kFolder).size(), std::size_t(row.mode ? 1 : 0) + (row.backup ? 1 : 0)) << setup;
    }
}

// A file n levels deep carries n*n/2 TABs (100,000 levels: 5 GB), so the
// file case runs 5,000 levels on a thread with a 128 KiB stack, which any
// recursion per level would overflow; PlaylistTree's own test goes to 100,000.
TEST_F(PlaylistFileOnDisk, DeepFileLoadsSavesAndGoesOnASmallStack)
{
    constexpr int kDepth = 5000;
    std::string bytes = "\xEF\xBB\xBF";
    for (int level = 0; level < kDepth; ++level) {
        bytes.append(static_cast<std::size_t>(level), '\t');
        bytes.append("x\r\n");
    }
    fs::create_directories(kFolder);
    writeBytes(kFile, bytes);

    struct Job {
        std::size_t count = 0;
    } job;
    auto body = [](void* arg) -> void* {
        PlaylistTree tree;
        PlaylistFile().load(tree);
        static_cast<Job*>(arg)->count = tree.count();
        fs::remove(kFile);
        PlaylistFile().save(tree);
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.count, std::size_t(kDepth));
    EXPECT_TRUE(readBytes(kFile) == bytes);
}

} // namespace
} // namespace sollumo::playlist
