// One player per playlist, with the real player under a private X server and
// a real window manager (openbox): a second start in the same working folder
// brings the first window to the front and ends with exit code 0, leaving
// the playlist alone; a start in another folder opens a window of its own.
// Another user squatting the guard's name (through setpriv) changes none of
// that; a first player that is stopped is said in a box. The desktop's media
// controls bring the window to the front too.

#include "playlist_identity.h"
#include "private_bus.h"
#include "window_fixture.h"
#include "xvfb_server.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

using sollumo::test::PrivateBus;
using sollumo::test::WorkDir;
using sollumo::test::XvfbServer;

const QByteArray kPlaylist = "/music/one.ogg\r\n\t/music/one/two.ogg\r\n/music/three.ogg\r\n";
const QString kPlaylistFile = QStringLiteral("Resource/Playlist/Playlist.txt");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class SinglePlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_ACTIVATION_TOKEN"})
            env.remove(QString::fromLatin1(name));
        env.insert("DISPLAY", xvfb.display());
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        env.insert("XDG_RUNTIME_DIR", runtime.path()); // 0700, ours: as the session makes it

        windowManager.setProcessEnvironment(env);
        windowManager.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(windowManager.waitForStarted(10000)) << "openbox is missing (scripts/packages/test.txt)";
        // Openbox names itself on the root window once it manages the screen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); },
                                    20000));
        client = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("shell")));
    }

    void TearDown() override
    {
        for (auto& process : players) {
            process->kill();
            process->waitForFinished(5000);
        }
        for (auto& process : squatters) {
            process->kill();
            process->waitForFinished(5000);
        }
        windowManager.kill();
        windowManager.waitForFinished(5000);
    }

    QByteArray run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        process.waitForFinished(10000);
        return process.readAllStandardOutput().trimmed();
    }

    QProcess& start(const QString& folder)
    {
        players.push_back(std::make_unique<QProcess>());
        QProcess& player = *players.back();
        player.setProcessEnvironment(env);
        player.setWorkingDirectory(folder);
        player.setProcessChannelMode(QProcess::ForwardedChannels);
        player.start(QStringLiteral(SOLLUMO_EXECUTABLE), {});
        EXPECT_TRUE(player.waitForStarted(10000));
        return player;
    }

    // Another user (nobody) squatting the abstract name of the guard of
    // `folder`'s playlist, with a full or a normal queue; nullptr when it
    // could not.
    QProcess* squat(const QString& folder, bool fullQueue)
    {
        const std::string key = sollumo::desktop::guardKey(sollumo::desktop::playlistIdentity(
            QFile::encodeName(folder + u'/' + kPlaylistFile).toStdString()));
        const QString name = QStringLiteral("@sollumo/%1/%2").arg(::geteuid()).arg(QString::fromStdString(key));
        // A copy the other user can run wherever the build lies, and
        // without the sanitizers' suppression files, which it may not read.
        const QString program = squatterFolder.filePath(QStringLiteral("squatter"));
        if (!QFile::exists(program)
            && !(QFile::setPermissions(squatterFolder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                  | QFile::ReadOther | QFile::ExeOther)
                 && QFile::copy(QStringLiteral(SOLLUMO_SQUATTER), program)))
            return nullptr;
        QProcessEnvironment squatterEnv = QProcessEnvironment::systemEnvironment();
        squatterEnv.remove("LSAN_OPTIONS");
        squatterEnv.remove("UBSAN_OPTIONS");
        squatters.push_back(std::make_unique<QProcess>());
        QProcess& squatter = *squatters.back();
        squatter.setProcessEnvironment(squatterEnv);
        squatter.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program, name,
                                   fullQueue ? "full" : "normal"});
        const bool ready = squatter.waitForStarted(10000)
                           && QTest::qWaitFor([&] { return squatter.bytesAvailable() > 0; }, 10000)
                           && squatter.read(1) == "1";
        return ready ? &squatter : nullptr;
    }

    // The visible top-level windows captioned "Sollumo".
    QList<QByteArray> visibleWindows()
    {
        const QByteArray found = run("xdotool", {"search", "--onlyvisible", "--name", "^Sollumo$"});
        return found.isEmpty() ? QList<QByteArray>() : found.split('\n');
    }

    QByteArray waitForWindows(int count)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return visibleWindows().size() == count; }, 20000))
            << visibleWindows().size() << " windows, not " << count;
        const auto windows = visibleWindows();
        return windows.isEmpty() ? QByteArray() : windows.last();
    }

    QByteArray activeWindow() { return run("xdotool", {"getactivewindow"}); }

    void minimize(const QByteArray& window)
    {
        run("xdotool", {"windowminimize", "--sync", QString::fromLatin1(window)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleWindows().isEmpty(); }, 10000)) << "still shown";
        ASSERT_NE(activeWindow(), window);
    }

    // Starts a player in `folder` and minimizes its window; a second start
    // there must bring that window back, open none, and end with exit code 0.
    QProcess& startTwiceRaisingTheFirst(const QString& folder)
    {
        QProcess& first = start(folder);
        const QByteArray window = waitForWindows(1);
        EXPECT_FALSE(window.isEmpty());
        minimize(window);

        QProcess& second = start(folder);
        EXPECT_TRUE(second.waitForFinished(15000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        // The first window is back, in front, and the only one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 10000))
            << "active: " << activeWindow().constData();
        EXPECT_EQ(visibleWindows(), QList<QByteArray>{window});
        return first;
    }

    QVariant rootProperty(const QString& service, const QString& name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(service, "/org/mpris/MediaPlayer2",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.mpris.MediaPlayer2") << name;
        const QDBusMessage reply = client->call(get, QDBus::Block, 5000);
        return reply.arguments().isEmpty() ? QVariant()
                                           : qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }

    bool ownsName(const QString& name) { return client->interface()->isServiceRegistered(name).value(); }

    XvfbServer xvfb;
    PrivateBus bus;
    QProcessEnvironment env;
    QProcess windowManager;
    std::unique_ptr<QDBusConnection> client;
    std::vector<std::unique_ptr<QProcess>> players;
    std::vector<std::unique_ptr<QProcess>> squatters;
    QTemporaryDir runtime;
    QTemporaryDir squatterFolder;
};

TEST_F(SinglePlayer, SecondStartInTheSameFolderRaisesTheFirstAndExitsWithZero)
{
    WorkDir folder;
    folder.prepareResource(kPlaylist);
    QProcess& first = startTwiceRaisingTheFirst(folder.path());
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(readAll(folder.file(kPlaylistFile)), kPlaylist);
}

TEST_F(SinglePlayer, AnotherUsersSquatterNeitherKeepsThePlayerClosedNorLetsASecondOneIn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a squatter as another user";
    for (const bool runtimeFolder : {true, false}) {
        for (const bool fullQueue : {true, false}) {
            SCOPED_TRACE(runtimeFolder ? "runtime folder" : "no runtime folder");
            SCOPED_TRACE(fullQueue ? "full queue" : "normal queue");
            if (!runtimeFolder)
                env.remove("XDG_RUNTIME_DIR");
            WorkDir folder;
            folder.prepareResource(kPlaylist);
            QProcess* squatter = squat(folder.path(), fullQueue);
            ASSERT_NE(squatter, nullptr) << "setpriv or the squatter failed";
            // The window opens. With the guard in the runtime folder a second
            // start still only raises it; without one the squatter holds the
            // only name there is, and the player runs unguarded.
            QProcess* first = runtimeFolder ? &startTwiceRaisingTheFirst(folder.path()) : &start(folder.path());
            if (!runtimeFolder)
                waitForWindows(1);
            EXPECT_EQ(first->state(), QProcess::Running);
            EXPECT_EQ(squatter->readAll(), QByteArray()) << "the squatter was told something";
            // The next folder may get this one's inode, and so its name.
            for (QProcess* process : {first, squatter}) {
                process->kill();
                process->waitForFinished(5000);
            }
            waitForWindows(0);
        }
    }
}

TEST_F(SinglePlayer, AStoppedFirstPlayerIsSaidInABoxAndTheSecondStartEnds)
{
    WorkDir folder;
    folder.prepareResource(kPlaylist);
    QProcess& first = start(folder.path());
    const QByteArray window = waitForWindows(1);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGSTOP), 0);

    QElapsedTimer clock;
    clock.start();
    QProcess& second = start(folder.path());
    // The box is captioned with the program's title, as the window is. (The
    // window manager may retitle the stopped window meanwhile.)
    QByteArray box;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QByteArray& shown : visibleWindows())
                box = shown != window ? shown : box;
            return !box.isEmpty();
        },
        20000))
        << "no box";
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_EQ(second.state(), QProcess::Running);
    run("xdotool", {"windowactivate", "--sync", QString::fromLatin1(box)});
    run("xdotool", {"key", "--window", QString::fromLatin1(box), "Return"});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 1);

    ::kill(pid_t(first.processId()), SIGCONT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return visibleWindows() == QList<QByteArray>{window}; }, 20000));
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(readAll(folder.file(kPlaylistFile)), kPlaylist);
}

TEST_F(SinglePlayer, AnotherFolderOpensASecondWindowUnderItsOwnMediaControlsName)
{
    WorkDir one, two;
    one.prepareResource(kPlaylist);
    two.prepareResource(kPlaylist);
    QProcess& first = start(one.path());
    waitForWindows(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownsName("org.mpris.MediaPlayer2.sollumo"); }, 10000));
    QProcess& second = start(two.path());
    waitForWindows(2);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(second.state(), QProcess::Running);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ownsName(QStringLiteral("org.mpris.MediaPlayer2.sollumo.instance%1").arg(second.processId())); },
        10000));
}

TEST_F(SinglePlayer, MediaControlsRaiseTheWindow)
{
    WorkDir folder;
    folder.prepareResource(kPlaylist);
    start(folder.path());
    const QByteArray window = waitForWindows(1);
    ASSERT_FALSE(window.isEmpty());
    const QString service = QStringLiteral("org.mpris.MediaPlayer2.sollumo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownsName(service); }, 10000));
    EXPECT_EQ(rootProperty(service, "CanRaise"), QVariant(true));
    minimize(window);

    const QDBusMessage reply = client->call(
        QDBusMessage::createMethodCall(service, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2", "Raise"),
        QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 10000)) << "active: " << activeWindow().constData();
    EXPECT_EQ(visibleWindows(), QList<QByteArray>{window});
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
