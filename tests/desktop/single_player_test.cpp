// One player per playlist, with the real player under a private X server and
// a real window manager (openbox): a second start in the same working folder
// brings the first window to the front and ends with exit code 0, leaving
// the playlist alone; a start in another folder opens a window of its own.
// The desktop's media controls bring the window to the front too.

#include "private_bus.h"
#include "window_fixture.h"
#include "xvfb_server.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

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
        for (auto& player : players) {
            player->kill();
            player->waitForFinished(5000);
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
};

TEST_F(SinglePlayer, SecondStartInTheSameFolderRaisesTheFirstAndExitsWithZero)
{
    WorkDir folder;
    folder.prepareResource(kPlaylist);
    QProcess& first = start(folder.path());
    const QByteArray window = waitForWindows(1);
    ASSERT_FALSE(window.isEmpty());
    minimize(window);

    QProcess& second = start(folder.path());
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // The first window is back, in front, and the only one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 10000)) << "active: " << activeWindow().constData();
    EXPECT_EQ(visibleWindows(), QList<QByteArray>{window});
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
