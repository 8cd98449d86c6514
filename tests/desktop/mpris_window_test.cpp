// Media keys on the real window: on a private session bus, the desktop's
// media controls press the transport buttons of the player.

#include "audio_fixtures.h"
#include "private_bus.h"
#include "window_harness.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <gtest/gtest.h>

using namespace sollumo;
using namespace sollumo::test;

namespace {

PrivateBus* bus = nullptr;

// The service answers on this thread's event loop: every call is made
// asynchronously and waited for while events run.
QDBusMessage callAndWait(QDBusConnection& client, QDBusMessage message)
{
    QDBusPendingCall pending = client.asyncCall(message);
    waitFor([&] { return pending.isFinished(); }, std::chrono::seconds(5));
    return pending.reply();
}

void press(QDBusConnection& client, const QString& method)
{
    callAndWait(client, QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.sollumo"),
                                                       QStringLiteral("/org/mpris/MediaPlayer2"),
                                                       QStringLiteral("org.mpris.MediaPlayer2.Player"), method));
}

QString status(QDBusConnection& client)
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.sollumo"),
                                                      QStringLiteral("/org/mpris/MediaPlayer2"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = callAndWait(client, get);
    return reply.arguments().isEmpty() ? QString()
                                       : qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
}

TEST(MediaKeysOnTheWindow, PressTheTransportButtons)
{
    ASSERT_FALSE(bus->address().isEmpty()) << "no dbus-daemon";
    AudioFixtures audio;
    WorkDir work;
    FailureLog log;
    const std::string track = audio.make(AudioKind::Wav, 6000);
    work.prepareResource(QByteArray::fromStdString(track + "\n"));
    ShownWindow w;
    QDBusConnection client = bus->connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());

    // Before the first selection the buttons are disabled: a key does nothing.
    press(client, QStringLiteral("Play"));
    QTest::qWait(200);
    EXPECT_FALSE(w.form->MediaPlayer1->isOpen());
    EXPECT_TRUE(log.failures.empty());

    w.click(w.node(0));
    ASSERT_TRUE(w.playing());
    EXPECT_TRUE(waitFor([&] { return status(client) == "Playing"; }, std::chrono::seconds(5)));

    press(client, QStringLiteral("Pause"));
    EXPECT_TRUE(waitFor([&] { return w.form->MediaPlayer1->Mode() == media::Mode::Paused; }, std::chrono::seconds(5)));
    EXPECT_TRUE(waitFor([&] { return status(client) == "Paused"; }, std::chrono::seconds(5)));

    press(client, QStringLiteral("PlayPause"));
    EXPECT_TRUE(waitFor([&] { return w.playing(); }, std::chrono::seconds(5)));

    press(client, QStringLiteral("Stop"));
    EXPECT_TRUE(waitFor([&] { return w.form->MediaPlayer1->Mode() == media::Mode::Stopped; }, std::chrono::seconds(5)));
    EXPECT_FALSE(w.form->Timer2->Enabled()) << "Stop's timer rule applies";
    EXPECT_TRUE(waitFor([&] { return status(client) == "Stopped"; }, std::chrono::seconds(5)));

    press(client, QStringLiteral("PlayPause"));
    EXPECT_TRUE(waitFor([&] { return w.playing(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(w.form->Timer2->Enabled());
    EXPECT_TRUE(log.failures.empty());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "mpris_window_tests";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    // The window's session bus is this private one: set before anything asks for it.
    PrivateBus privateBus;
    bus = &privateBus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", privateBus.address().toUtf8());
    return RUN_ALL_TESTS();
}
