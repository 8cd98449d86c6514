// One player per playlist: the playlist's identity through every way of
// naming it, and the lock a second start hands its raise request to, with
// real sockets and real second processes (forked).

#include "instance_lock.h"
#include "playlist_identity.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <sys/socket.h>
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
    EXPECT_EQ(instanceSocketName("", 0), "");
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

    const std::string name = instanceSocketName(before, 1000);
    EXPECT_LT(name.size(), sizeof(sockaddr_un::sun_path) - 1);
    EXPECT_NE(name, instanceSocketName(before, 1001));
}

// A name of this test run's own, so parallel runs never meet.
std::string uniqueName(const char* what)
{
    return "sollumo-test/" + std::to_string(::getpid()) + '/' + what;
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

// A forked process that does `setup`, says so and waits to be killed.
class Sleeper {
public:
    explicit Sleeper(const std::function<bool()>& setup)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const char ok = setup() ? '1' : '0';
            (void)::write(fds[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        char ok = '0';
        ready_ = ::read(fds[0], &ok, 1) == 1 && ok == '1';
        ::close(fds[0]);
    }
    ~Sleeper() { kill(); }
    bool ready() const { return ready_; }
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
};

TEST(InstanceLock, SecondStartHandsItsTokenToTheHolderAndEndsAtOnce)
{
    const std::string name = uniqueName("handover");
    Claim first = claimPlaylist(name, "");
    ASSERT_EQ(first.outcome, Claim::Outcome::Holder);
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
        EXPECT_EQ(inChild([&] { return outcomeCode(claimPlaylist(name, c.given).outcome); }),
                  outcomeCode(Claim::Outcome::HandedOver));
        EXPECT_LT(clock.elapsed(), kAnswerWaitMs) << "the holder answered late";
        ASSERT_TRUE(waitFor([&] { return !raised.empty(); })) << c.given;
        EXPECT_EQ(raised, std::vector<std::string>{c.passed});
    }

    // Another playlist is another name: its start holds its own.
    EXPECT_EQ(inChild([&] { return outcomeCode(claimPlaylist(uniqueName("other"), "").outcome); }),
              outcomeCode(Claim::Outcome::Holder));

    // Once the holder lets go, the next start holds the playlist.
    first.lock.reset();
    EXPECT_EQ(claimPlaylist(name, "").outcome, Claim::Outcome::Holder);
}

TEST(InstanceLock, RequestsDuringTheHoldersStartWaitForIt)
{
    const std::string name = uniqueName("starting");
    Claim first = claimPlaylist(name, "");
    ASSERT_EQ(first.outcome, Claim::Outcome::Holder);
    // Not serving yet (the holder is still loading): the start waits for
    // the bound, counts its request as delivered and ends.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(inChild([&] { return outcomeCode(claimPlaylist(name, "token-1").outcome); }),
              outcomeCode(Claim::Outcome::HandedOver));
    EXPECT_LT(clock.elapsed(), 2 * kAnswerWaitMs);

    std::vector<std::string> raised;
    first.lock->serveRaiseRequests([&](const std::string& token) { raised.push_back(token); });
    EXPECT_TRUE(waitFor([&] { return !raised.empty(); }));
    EXPECT_EQ(raised, std::vector<std::string>{"token-1"});
}

TEST(InstanceLock, AKilledHolderDoesNotBlockANewStart)
{
    const std::string name = uniqueName("killed");
    Sleeper holder([&] {
        static Claim held = claimPlaylist(name, "");
        return held.outcome == Claim::Outcome::Holder;
    });
    ASSERT_TRUE(holder.ready());
    holder.kill();
    EXPECT_EQ(claimPlaylist(name, "").outcome, Claim::Outcome::Holder);
}

TEST(InstanceLock, OnlyTheSameUserIsAnsweredAndAskedForARaise)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string name = uniqueName("users");

    // A socket of another user under the name: no holder of ours, so the
    // start neither talks to it nor ends; it runs unguarded.
    {
        Sleeper foreign([&] {
            if (::setresuid(kNobody, kNobody, kNobody) != 0)
                return false;
            static Claim held = claimPlaylist(name, "");
            return held.outcome == Claim::Outcome::Holder;
        });
        ASSERT_TRUE(foreign.ready());
        EXPECT_EQ(claimPlaylist(name, "secret-token").outcome, Claim::Outcome::Unguarded);
    }

    // Another user asking our holder gets no answer and raises nothing.
    Claim ours = claimPlaylist(name, "");
    ASSERT_EQ(ours.outcome, Claim::Outcome::Holder);
    int raises = 0;
    ours.lock->serveRaiseRequests([&](const std::string&) { ++raises; });
    const int answered = inChild([&] {
        if (::setresuid(kNobody, kNobody, kNobody) != 0)
            return 2;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::copy(name.begin(), name.end(), address.sun_path + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address),
                      socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())) != 0)
            return 3;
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

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
