// The real player under a private X server, on a private session bus, its
// stream on a private sound server: real clicks and a real drag on the bar
// (xdotool) move the position to the place under the pointer, and a real
// client (playerctl) seeks, sets the volume the server's mixer shows, hears
// of the mixer's own change, and goes to the next and previous track; with
// at-spi2-core's accessibility bus running, a screen reader's setting of the
// bar's value seeks. The position is read as a desktop reads it, through the
// media controls.

#include "audio_fixtures.h"
#include "private_bus.h"
#include "private_sound_server.h"
#include "signal_recorder.h"
#include "window_fixture.h"
#include "xvfb_server.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace sollumo::test;

// The bar as the window is designed (form1.ui): at (134, 13) in the window,
// 127 by 17 pixels, inside a border of one pixel (the theme's), so 125
// pixels share the bar's fixed range of 100,000 ms.
constexpr int kGrooveLeft = 134 + 1;
constexpr int kGroovePixels = 125;
constexpr int kBarMiddleY = 13 + 17 / 2;
constexpr double kMsPerPixel = 100000.0 / kGroovePixels;

// The milliseconds the middle of a pixel of the groove stands for.
double msAtPixel(int pixel)
{
    return (2 * pixel + 1) * 100000.0 / (2 * kGroovePixels);
}

class RealPlayerMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty()) << "playerctl is missing";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) << "xdotool is missing";
        if (const QString why = PrivateSoundServer::unavailableReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(server.start());

        // Four minutes of bare MP3 (the bar reaches its first 100 s), then a short WAV.
        AudioFixtures& audio = AudioFixtures::shared();
        longer = audio.repeated(audio.make(AudioKind::Mp3Cbr, 20000), 12, "four_minutes.mp3");
        next = audio.make(AudioKind::Wav, 6000);
        work.prepareResource(QByteArray::fromStdString(longer + "\n" + next + "\n"));

        env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_ACTIVATION_TOKEN"})
            env.remove(QString::fromLatin1(name));
        env.insert("DISPLAY", xvfb.display());
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("PULSE_SERVER", QStringLiteral("unix:") + PrivateSoundServer::socketPath());
        env.insert("PULSE_CLIENTCONFIG", "/dev/null");
        client = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("desktop")));
        ASSERT_NO_FATAL_FAILURE(beforeThePlayer());
        player.setProcessEnvironment(env);
        player.setWorkingDirectory(work.path());
        player.setProcessChannelMode(QProcess::ForwardedChannels);
        player.start(QStringLiteral(SOLLUMO_EXECUTABLE), {});
        ASSERT_TRUE(player.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return findWindow(); }, 20000)) << "no window appeared";
    }

    // What the desktop runs before the player starts.
    virtual void beforeThePlayer() {}

    void TearDown() override
    {
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(5000);
        }
        // Asked to end, the launcher ends the bus it started.
        if (accessibilityBus.state() != QProcess::NotRunning) {
            accessibilityBus.terminate();
            if (!accessibilityBus.waitForFinished(5000)) {
                accessibilityBus.kill();
                accessibilityBus.waitForFinished(5000);
            }
        }
    }

    bool findWindow()
    {
        window = run("xdotool", {"search", "--onlyvisible", "--name", "^Sollumo$"}).split('\n').first();
        return window.toULong() != 0;
    }

    QByteArray run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
        ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        return process.readAllStandardOutput().trimmed();
    }

    std::optional<QString> playerctl(const QStringList& arguments)
    {
        const QByteArray out = run(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=sollumo")} + arguments);
        return ok ? std::optional<QString>(QString::fromUtf8(out)) : std::nullopt;
    }

    // The media controls' Position in milliseconds, -1 when it cannot be read.
    double positionMs()
    {
        const auto out = playerctl({QStringLiteral("position")});
        return out ? out->toDouble() * 1000 : -1;
    }

    QString status() { return playerctl({QStringLiteral("status")}).value_or(QString()); }

    // xdotool on the player's window: a command line, with the window's id
    // where "W" stands.
    bool xdotool(QStringList arguments)
    {
        for (QString& a : arguments)
            if (a == QLatin1String("W"))
                a = QString::fromLatin1(window);
        run(QStringLiteral("xdotool"), arguments);
        return ok;
    }

    static QString x(int pixel) { return QString::number(kGrooveLeft + pixel); }
    static QString y() { return QString::number(kBarMiddleY); }

    PrivateBus bus;
    PrivateSoundServer server;
    XvfbServer xvfb;
    WorkDir work;
    QTemporaryDir runtime;
    QProcessEnvironment env;
    QProcess player;
    QProcess accessibilityBus; // at-spi-bus-launcher, where a test starts it
    QByteArray window;
    std::unique_ptr<QDBusConnection> client;
    std::string longer, next;
    bool ok = false;
};

TEST_F(RealPlayerMedia, ClicksAndADragOnTheBarThenAClientSeeksSetsTheVolumeAndChangesTrack)
{
    SignalRecorder recorder;
    ASSERT_TRUE(recorder.listen(*client));

    // The tree has the focus: Down selects the first track, which plays.
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", "W", "key", "Down"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QLatin1String("Playing"); }, 10000))
        << "status " << status().toStdString() << ", players " << run("playerctl", {"--list-all"}).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return playerctl({"metadata", "mpris:length"}).value_or("0").toLongLong() > 0; },
                                10000));
    ASSERT_TRUE(playerctl({QStringLiteral("pause")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QLatin1String("Paused"); }, 5000));

    // Paused stays paused where each click puts it: within a pixel's worth.
    for (const int pixel : {46, 3, 118}) {
        SCOPED_TRACE(pixel);
        ASSERT_TRUE(xdotool({"mousemove", "--window", "W", x(pixel), y(), "click", "1"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(positionMs() - msAtPixel(pixel)) <= kMsPerPixel; }, 5000))
            << positionMs() << " ms, clicked at " << msAtPixel(pixel);
        EXPECT_EQ(status(), QLatin1String("Paused"));
    }

    // A drag seeks where the button is let go, not on the way.
    const double before = positionMs();
    ASSERT_TRUE(xdotool({"mousemove", "--window", "W", x(20), y(), "mousedown", "1", "sleep", "0.2", "mousemove",
                         "--window", "W", x(60), y(), "sleep", "0.2"}));
    EXPECT_NEAR(positionMs(), before, 1) << "no seek while the button is held";
    ASSERT_TRUE(xdotool({"mousemove", "--window", "W", x(90), y(), "sleep", "0.2", "mouseup", "1"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(positionMs() - msAtPixel(90)) <= kMsPerPixel; }, 5000))
        << positionMs() << " ms, let go at " << msAtPixel(90);

    // The client: to a place, then by an offset, while playing.
    ASSERT_TRUE(playerctl({QStringLiteral("play")}));
    ASSERT_TRUE(playerctl({QStringLiteral("position"), QStringLiteral("30")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { const double at = positionMs(); return at >= 30000 && at < 33000; }, 5000))
        << positionMs();
    ASSERT_TRUE(playerctl({QStringLiteral("position"), QStringLiteral("5+")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { const double at = positionMs(); return at >= 35000 && at < 39000; }, 5000))
        << positionMs();
    EXPECT_EQ(status(), QLatin1String("Playing"));

    const auto url = [&] { return playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:url")}).value_or(QString()); };
    const QString nextName = QFileInfo(QString::fromStdString(next)).fileName();
    const QString longerName = QFileInfo(QString::fromStdString(longer)).fileName();
    ASSERT_TRUE(playerctl({QStringLiteral("next")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return url().endsWith(nextName) && status() == QLatin1String("Playing"); }, 5000))
        << url().toStdString();
    ASSERT_TRUE(playerctl({QStringLiteral("previous")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return url().endsWith(longerName) && status() == QLatin1String("Playing"); },
        5000))
        << url().toStdString();

    // A first track may have gone to the silent stand-in, when the sound
    // server's probe outlasted its limit (a slow machine, the sanitized
    // build); the opens since have chosen the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.streams() == 1; }, 10000)) << server.streams() << " streams";
    // The volume on the player's own stream, as the server's mixer shows it;
    // the mixer's change is announced and read back.
    ASSERT_TRUE(playerctl({QStringLiteral("volume"), QStringLiteral("0.5")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(server.streamVolume().value_or(-1) - 0.5) < 0.002; }, 5000))
        << "pactl list sink-inputs shows " << server.streamVolume().value_or(-1);
    recorder.changes.clear();
    ASSERT_TRUE(server.setStreamVolume(0.3));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !recorder.changes.empty()
                && std::abs(recorder.changes.back().value(QStringLiteral("Volume"), -1.0).toDouble() - 0.3) < 0.002;
        },
        5000))
        << "the mixer's change is announced";
    EXPECT_NEAR(playerctl({QStringLiteral("volume")}).value_or(QString()).toDouble(), 0.3, 0.002);

    EXPECT_EQ(player.state(), QProcess::Running);
}

// An object on the accessibility bus: the connection's name and its path.
struct AtspiObject {
    QString service;
    QString path;
};

// A screen reader's side of AT-SPI, spoken on the accessibility bus itself
// (the D-Bus protocol libatspi speaks).
class ScreenReader {
public:
    explicit ScreenReader(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, QStringLiteral("screen reader")))
    {
    }
    ~ScreenReader() { QDBusConnection::disconnectFromBus(QStringLiteral("screen reader")); }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    bool connected() const { return bus_.isConnected(); }

    // The applications the registry knows.
    std::vector<AtspiObject> applications()
    {
        return children({QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")});
    }

    std::vector<AtspiObject> children(const AtspiObject& of)
    {
        std::vector<AtspiObject> out;
        const QDBusMessage reply = bus_.call(QDBusMessage::createMethodCall(
            of.service, of.path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren")));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return out;
        const auto array = reply.arguments().first().value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            QString service;
            QDBusObjectPath path;
            array.beginStructure();
            array >> service >> path;
            array.endStructure();
            out.push_back({service, path.path()});
        }
        array.endArray();
        return out;
    }

    QString roleName(const AtspiObject& of)
    {
        const QDBusMessage reply = bus_.call(QDBusMessage::createMethodCall(
            of.service, of.path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName")));
        return reply.arguments().value(0).toString();
    }

    // The first object of the role below `from`, walked breadth first.
    std::optional<AtspiObject> find(const AtspiObject& from, const QString& role)
    {
        std::vector<AtspiObject> queue{from};
        for (size_t i = 0; i < queue.size() && i < 500; ++i) {
            if (roleName(queue[i]) == role)
                return queue[i];
            for (const AtspiObject& child : children(queue[i]))
                queue.push_back(child);
        }
        return std::nullopt;
    }

    std::optional<double> value(const AtspiObject& of)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(of.service, of.path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.atspi.Value") << QStringLiteral("CurrentValue");
        const QDBusMessage reply = bus_.call(get);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        return reply.arguments().value(0).value<QDBusVariant>().variant().toDouble();
    }

    bool setValue(const AtspiObject& of, double value)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(of.service, of.path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.atspi.Value") << QStringLiteral("CurrentValue")
            << QVariant::fromValue(QDBusVariant(value));
        return bus_.call(set).type() == QDBusMessage::ReplyMessage;
    }

private:
    QDBusConnection bus_;
};

// The same player on a desktop with assistive technology turned on: the
// accessibility bus of at-spi2-core runs on the session bus before it starts.
class RealPlayerAccessible : public RealPlayerMedia {
protected:
    void beforeThePlayer() override
    {
        const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
        ASSERT_TRUE(QFileInfo(launcher).isExecutable()) << "at-spi2-core is missing";
        accessibilityBus.setProcessEnvironment(env);
        accessibilityBus.setProcessChannelMode(QProcess::ForwardedChannels);
        accessibilityBus.start(launcher, {QStringLiteral("--launch-immediately")});
        ASSERT_TRUE(accessibilityBus.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return client->interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); }, 10000))
            << "no accessibility bus";
        // What a desktop sets when the user turns a screen reader on.
        QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        ASSERT_EQ(client->call(set).type(), QDBusMessage::ReplyMessage);
        const QDBusMessage address = client->call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        ASSERT_EQ(address.type(), QDBusMessage::ReplyMessage);
        reader = std::make_unique<ScreenReader>(address.arguments().value(0).toString());
        ASSERT_TRUE(reader->connected());
    }

    std::unique_ptr<ScreenReader> reader;
};

// A screen reader sets the bar's value: the track moves there, paused stays
// paused, and the bar's value is the position from then on.
TEST_F(RealPlayerAccessible, SettingTheBarsValueSeeks)
{
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", "W", "key", "Down"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QLatin1String("Playing"); }, 10000));
    ASSERT_TRUE(playerctl({QStringLiteral("pause")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QLatin1String("Paused"); }, 5000));

    std::optional<AtspiObject> bar;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const AtspiObject& app : reader->applications())
                if ((bar = reader->find(app, QStringLiteral("progress bar"))))
                    return true;
            return false;
        },
        10000))
        << "the bar is not on the accessibility bus";

    for (const double target : {61234.0, 2500.0, 99000.0}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(reader->setValue(*bar, target));
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(positionMs() - target) < 1; }, 5000)) << positionMs();
        EXPECT_EQ(reader->value(*bar).value_or(-1), target) << "the value is the position";
        EXPECT_EQ(status(), QLatin1String("Paused"));
    }
}

} // namespace
