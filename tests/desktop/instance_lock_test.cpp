// One player per playlist: the playlist's identity through every way of
// naming it, and the guard a second start hands its raise request to, in the
// runtime folder and under the abstract name, with real sockets, real second
// processes (forked) and a real second user squatting.

#include "guard_squatter.h"
#include "instance_lock.h"
#include "playlist_identity.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace sollumo::desktop;
using sollumo::test::waitFor;

namespace {

constexpr uid_t kNobody = 65534;

void makeFile(const QString& path, const QByteArray& bytes = "x\r\n")
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

std::string identityOf(const QString& path)
{
    return playlistIdentity(QFile::encodeName(path).toStdString());
}

TEST(PlaylistIdentity, IsTheSameForEveryNameOfOneFileAndDiffersForAnother)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString a = root.filePath("a/Resource/Playlist/Playlist.txt");
    makeFile(a);
    makeFile(root.filePath("b/Resource/Playlist/Playlist.txt"));
    QDir().mkpath(root.filePath("c"));
    ASSERT_TRUE(QFile::link(root.filePath("a/Resource"), root.filePath("c/Resource")));
    QDir().mkpath(root.filePath("d/Resource/Playlist"));
    ASSERT_TRUE(QFile::link(a, root.filePath("d/Resource/Playlist/Playlist.txt")));

    const std::string first = identityOf(a);
    ASSERT_FALSE(first.empty());
    const struct {
        const char* path;
        bool same;
    } cases[] = {
        {"a/Resource/Playlist/../Playlist/Playlist.txt", true},
        {"a/./Resource/Playlist/Playlist.txt", true},
        {"c/Resource/Playlist/Playlist.txt", true}, // the folder through a link
        {"d/Resource/Playlist/Playlist.txt", true}, // the file through a link
        {"b/Resource/Playlist/Playlist.txt", false},
        {"a/Resource/Playlist/Other.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identityOf(root.filePath(c.path)) == first, c.same) << c.path;

    // Relative to the current directory, as the player names it.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(root.filePath("c"));
    EXPECT_EQ(playlistIdentity("Resource/Playlist/Playlist.txt"), first);
    QDir::setCurrent(previous);

    // No folder: nothing to read or write, nothing to keep apart.
    EXPECT_EQ(identityOf(root.filePath("e/Resource/Playlist/Playlist.txt")), "");
    EXPECT_EQ(guardKey(""), "");
}

TEST(PlaylistIdentity, StaysWhenTheFileIsFirstWrittenAndWhenASaveReplacesIt)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir().mkpath(root.filePath("Resource/Playlist"));
    const QString path = root.filePath("Resource/Playlist/Playlist.txt");
    const std::string before = identityOf(path);
    ASSERT_FALSE(before.empty());
    makeFile(path);
    EXPECT_EQ(identityOf(path), before);
    // A save writes a new file beside it and renames it into place.
    makeFile(path + ".new", "y\r\n");
    ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(identityOf(path), before);

    const std::string key = guardKey(before);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find('/'), std::string::npos);
    EXPECT_NE(key, guardKey(before + 'x'));
}


// Runs `child` in a forked process and returns its exit code, running the
// event loop meanwhile (the holder answers from it).
int inChild(const std::function<int()>& child, int timeoutMs = 15000)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child());
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                               std::chrono::milliseconds(timeoutMs));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int outcomeCode(Claim::Outcome outcome)
{
    return static_cast<int>(outcome);
}

bool becomeNobody()
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0
           && ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// A forked process that does `setup`, says so and waits to be killed; or,
// given a body, runs it instead of waiting (it reports on `report()`).
class Sleeper {
public:
    explicit Sleeper(const std::function<bool()>& setup)
        : Sleeper([&](int readyFd, int) {
              const char ok = setup() ? '1' : '0';
              (void)::write(readyFd, &ok, 1);
              for (;;)
                  ::pause();
          })
    {
    }
    explicit Sleeper(const std::function<void(int readyFd, int reportFd)>& body)
    {
        int ready[2], report[2];
        if (::pipe(ready) != 0 || ::pipe2(report, O_NONBLOCK) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            body(ready[1], report[1]);
            ::_exit(1);
        }
        ::close(ready[1]);
        ::close(report[1]);
        report_ = report[0];
        char ok = '0';
        ready_ = ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
    }
    ~Sleeper()
    {
        kill();
        if (report_ >= 0)
            ::close(report_);
    }
    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    // What the body reported within `waitMs`.
    std::string report(int waitMs = 300)
    {
        std::string got;
        pollfd p {report_, POLLIN, 0};
        while (::poll(&p, 1, waitMs) > 0) {
            char buffer[512];
            const ssize_t n = ::read(report_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, std::size_t(n));
        }
        return got;
    }
    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    int report_ = -1;
};

// Another user squatting `name` (guard_squatter.h).
std::unique_ptr<Sleeper> squatter(const std::string& name, bool fullQueue)
{
    return std::make_unique<Sleeper>([=](int readyFd, int reportFd) {
        if (!becomeNobody())
            (void)::write(readyFd, "0", 1);
        else
            sollumo::test::squat(name, fullQueue, readyFd, reportFd);
    });
}

// The guard's two places: the user's runtime folder, and the abstract name
// when there is none.
enum class Place { RuntimeFolder, AbstractName };

class InstanceLockTest : public ::testing::TestWithParam<Place> {
protected:
    // A key of this test run's own, so parallel runs never meet.
    std::string key(const char* what) const { return "test" + std::to_string(::getpid()) + what; }
    std::string folder() const
    {
        return GetParam() == Place::RuntimeFolder ? QFile::encodeName(runtime.path()).toStdString() : std::string();
    }
    // The name a squatter computes for the abstract place.
    std::string abstractName(const std::string& key) const
    {
        return "@sollumo/" + std::to_string(::geteuid()) + '/' + key;
    }
    bool socketFileIn(const QString& path, const std::string& key) const
    {
        return QFileInfo::exists(QDir(path).filePath(QString::fromStdString("sollumo-" + key + ".socket")));
    }

    QTemporaryDir runtime; // 0700, the user's own: as the session makes it
};

TEST_P(InstanceLockTest, SecondStartHandsItsTokenToTheHolderAndEndsAtOnce)
{
    const std::string name = key("handover");
    Claim first = claimPlaylist(name, folder(), "");
    ASSERT_EQ(first.outcome, Claim::Outcome::Holder);
    EXPECT_EQ(socketFileIn(runtime.path(), name), GetParam() == Place::RuntimeFolder);
    std::vector<std::string> raised;
    first.lock->serveRaiseRequests([&](const std::string& token) { raised.push_back(token); });

    // The token as the launcher gave it, or none when it is not a plain token.
    const struct {
        const char* given;
        const char* passed;
    } cases[] = {{"kwin-1234_TIME5678", "kwin-1234_TIME5678"}, {"", ""}, {"two words", ""}, {"bad\nline", ""}};
    for (const auto& c : cases) {
        raised.clear();
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(inChild([&] { return outcomeCode(claimPlaylist(name, folder(), c.given).outcome); }),
                  outcomeCode(Claim::Outcome::HandedOver));
        EXPECT_LT(clock.elapsed(), kAnswerWaitMs) << "the holder answered late";
        ASSERT_TRUE(waitFor([&] { return !raised.empty(); })) << c.given;
        EXPECT_EQ(raised, std::vector<std::string>{c.passed});
    }

    // Another playlist is another guard: its start holds its own.
    EXPECT_EQ(inChild([&] { return outcomeCode(claimPlaylist(key("other"), folder(), "").outcome); }),
              outcomeCode(Claim::Outcome::Holder));

    // Once the holder lets go, the next start holds the playlist; the
    // holder's files go with it.
    first.lock.reset();
    EXPECT_EQ(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(claimPlaylist(name, folder(), "").outcome, Claim::Outcome::Holder);
}

TEST_P(InstanceLockTest, AHolderThatDoesNotAnswerIsReportedAndServesTheRequestLater)
{
    const std::string name = key("silent");
    Claim first = claimPlaylist(name, folder(), "");
    ASSERT_EQ(first.outcome, Claim::Outcome::Holder);
    // Not serving (stopped, hung, or still loading): the start waits for the
    // limit and reports that nobody answered, instead of ending as if raised.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(inChild([&] { return outcomeCode(claimPlaylist(name, folder(), "token-1").outcome); }),
              outcomeCode(Claim::Outcome::Unanswered));
    EXPECT_GE(clock.elapsed(), kAnswerWaitMs - 100);
    EXPECT_LT(clock.elapsed(), 2 * kAnswerWaitMs);

    // The request stayed in the queue: the holder comes to it.
    std::vector<std::string> raised;
    first.lock->serveRaiseRequests([&](const std::string& token) { raised.push_back(token); });
    EXPECT_TRUE(waitFor([&] { return !raised.empty(); }));
    EXPECT_EQ(raised, std::vector<std::string>{"token-1"});
}

TEST_P(InstanceLockTest, AKilledHolderDoesNotBlockANewStart)
{
    const std::string name = key("killed");
    Sleeper holder([&] {
        static Claim held = claimPlaylist(name, folder(), "");
        return held.outcome == Claim::Outcome::Holder;
    });
    ASSERT_TRUE(holder.ready());
    holder.kill();
    // In the runtime folder its socket file stays behind and is replaced.
    EXPECT_EQ(socketFileIn(runtime.path(), name), GetParam() == Place::RuntimeFolder);
    Claim next = claimPlaylist(name, folder(), "");
    ASSERT_EQ(next.outcome, Claim::Outcome::Holder);
    next.lock->serveRaiseRequests([](const std::string&) {});
    EXPECT_EQ(inChild([&] { return outcomeCode(claimPlaylist(name, folder(), "").outcome); }),
              outcomeCode(Claim::Outcome::HandedOver));
}

TEST_P(InstanceLockTest, AnotherUserSquattingTheAbstractNameNeitherStopsNorWaitsTheStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    for (const bool fullQueue : {true, false}) {
        SCOPED_TRACE(fullQueue ? "full queue" : "normal queue");
        const std::string name = key(fullQueue ? "squat-full" : "squat-normal");
        const auto squat = squatter(abstractName(name), fullQueue);
        ASSERT_TRUE(squat->ready());

        QElapsedTimer clock;
        clock.start();
        Claim first = claimPlaylist(name, folder(), "secret-token");
        EXPECT_LT(clock.elapsed(), kAnswerWaitMs / 2) << "waited on the squatter";
        if (GetParam() == Place::RuntimeFolder) {
            // The guard is in the user's own folder, out of the squatter's reach.
            ASSERT_EQ(first.outcome, Claim::Outcome::Holder);
            first.lock->serveRaiseRequests([](const std::string&) {});
            EXPECT_EQ(inChild([&] { return outcomeCode(claimPlaylist(name, folder(), "secret-token").outcome); }),
                      outcomeCode(Claim::Outcome::HandedOver));
        } else {
            // The abstract name is taken: the player starts without a guard.
            EXPECT_EQ(first.outcome, Claim::Outcome::Unguarded);
        }
        EXPECT_EQ(squat->report(), "") << "the squatter was told something";
    }
}

TEST_P(InstanceLockTest, OnlyTheSameUserIsAnsweredAndAskedForARaise)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string name = key("users");
    Claim ours = claimPlaylist(name, folder(), "");
    ASSERT_EQ(ours.outcome, Claim::Outcome::Holder);
    int raises = 0;
    ours.lock->serveRaiseRequests([&](const std::string&) { ++raises; });
    // Another user asking at the holder's socket (which it cannot even reach
    // in the runtime folder) gets no answer and raises nothing.
    const std::string address = GetParam() == Place::RuntimeFolder
                                    ? folder() + "/sollumo-" + name + ".socket"
                                    : std::string(1, '\0') + abstractName(name).substr(1);
    const int answered = inChild([&] {
        if (!becomeNobody())
            return 2;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un peer {};
        peer.sun_family = AF_UNIX;
        std::copy(address.begin(), address.end(), peer.sun_path);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&peer),
                      socklen_t(offsetof(sockaddr_un, sun_path) + address.size())) != 0)
            return 0;
        const char request[] = "raise\n";
        (void)::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        timeval limit {5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char answer[16];
        return ::recv(fd, answer, sizeof answer, 0) > 0 ? 1 : 0;
    });
    EXPECT_EQ(answered, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(raises, 0);
}

INSTANTIATE_TEST_SUITE_P(Places, InstanceLockTest, ::testing::Values(Place::RuntimeFolder, Place::AbstractName),
                         [](const auto& place) {
                             return place.param == Place::RuntimeFolder ? "RuntimeFolder" : "AbstractName";
                         });

// A runtime folder that others could reach is not used: the guard goes under
// the abstract name, and whatever another user put in that folder is never
// talked to. A socket file of another user's inside the user's own folder is
// replaced by the holder.
TEST(InstanceLockRuntimeFolder, OneOthersCouldReachIsNotUsedAndAForeignSocketFileIsReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string name = "test" + std::to_string(::getpid()) + "folders";
    const auto inFolder = [&](const QTemporaryDir& dir) {
        return QFile::encodeName(dir.path()).toStdString() + "/sollumo-" + name + ".socket";
    };
    // Holds the guard, checks `whileHeld`, and hands a second start over.
    const auto claimAndHandOver = [&](const std::string& folder, const std::function<void()>& whileHeld = {}) {
        Claim first = claimPlaylist(name, folder, "secret-token");
        EXPECT_EQ(first.outcome, Claim::Outcome::Holder);
        if (!first.lock)
            return;
        first.lock->serveRaiseRequests([](const std::string&) {});
        if (whileHeld)
            whileHeld();
        EXPECT_EQ(inChild([&] { return outcomeCode(claimPlaylist(name, folder, "secret-token").outcome); }),
                  outcomeCode(Claim::Outcome::HandedOver));
    };

    const struct {
        const char* what;
        mode_t mode;
        uid_t owner;
    } unusable[] = {
        {"open to everyone, squatted", 0777, 0},
        {"readable by the group", 0750, 0},
        {"another user's", 0700, kNobody},
    };
    for (const auto& c : unusable) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.mode), 0);
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), c.owner, 0), 0);
        std::unique_ptr<Sleeper> squat;
        if (c.mode == 0777) {
            // Another user's socket at the very name, with a full queue.
            squat = squatter(inFolder(dir), true);
            ASSERT_TRUE(squat->ready());
        }
        claimAndHandOver(QFile::encodeName(dir.path()).toStdString());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).filter(".lock"), QStringList());
    }
    // Relative: not the session's folder.
    claimAndHandOver("relative/run");

    // Another user's socket moved into the user's own folder (a leftover of
    // a time when the folder was open): the holder replaces it.
    QTemporaryDir open, own;
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
    const std::string squatted = QFile::encodeName(open.path()).toStdString() + "/s";
    const auto squat = squatter(squatted, true);
    ASSERT_TRUE(squat->ready());
    ASSERT_EQ(::rename(squatted.c_str(), inFolder(own).c_str()), 0);
    struct stat info {};
    ASSERT_EQ(::lstat(inFolder(own).c_str(), &info), 0);
    ASSERT_EQ(info.st_uid, kNobody);
    claimAndHandOver(QFile::encodeName(own.path()).toStdString(), [&] {
        ASSERT_EQ(::lstat(inFolder(own).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
    });
    EXPECT_EQ(squat->report(), "") << "the squatter was told something";
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
