// Media keys on the real window: on a private session bus, the desktop's
// media controls press the transport buttons of the player, each call the
// button that means what it asks in the state the player is in.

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
using media::Mode;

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

// Each call in each state of the player, run on a fresh window over real
// tracks: the device's mode, the timer and the reports afterwards. The timer
// tells which button ran: Play and Pause switch it on, Stop off, none leaves it.
//
//   state (timer before)    | Play            | Pause    | PlayPause       | Stop
//   nothing selected (off)  | - (disabled)    | -        | - (disabled)    | -
//   no track (off)          | "No MCI device open" | -   | "No MCI device open" | -
//   playing (on)            | -               | paused   | paused          | stopped, off
//   paused (on)             | playing         | -        | playing         | stopped, off
//   stopped (off)           | playing, on     | -        | playing, on     | -
//   at the end (on)         | playing         | -        | playing         | - (timer stays on)

enum class State { NothingSelected, NoTrack, Playing, Paused, Stopped, AtEnd };

struct Cell {
    State state;
    const char* method;
    Mode mode;          // afterwards
    bool timer;         // Timer2 afterwards
    const char* report; // nullptr: nothing reported
};

const char* kNoDevice = "No MCI device open";

const Cell kCells[] = {
    {State::NothingSelected, "Play", Mode::NotReady, false, nullptr},
    {State::NothingSelected, "Pause", Mode::NotReady, false, nullptr},
    {State::NothingSelected, "PlayPause", Mode::NotReady, false, nullptr},
    {State::NothingSelected, "Stop", Mode::NotReady, false, nullptr},

    {State::NoTrack, "Play", Mode::NotReady, false, kNoDevice},
    {State::NoTrack, "Pause", Mode::NotReady, false, nullptr},
    {State::NoTrack, "PlayPause", Mode::NotReady, false, kNoDevice},
    {State::NoTrack, "Stop", Mode::NotReady, false, nullptr},

    {State::Playing, "Play", Mode::Playing, true, nullptr},
    {State::Playing, "Pause", Mode::Paused, true, nullptr},
    {State::Playing, "PlayPause", Mode::Paused, true, nullptr},
    {State::Playing, "Stop", Mode::Stopped, false, nullptr},

    {State::Paused, "Play", Mode::Playing, true, nullptr},
    {State::Paused, "Pause", Mode::Paused, true, nullptr},
    {State::Paused, "PlayPause", Mode::Playing, true, nullptr},
    {State::Paused, "Stop", Mode::Stopped, false, nullptr},

    {State::Stopped, "Play", Mode::Playing, true, nullptr},
    {State::Stopped, "Pause", Mode::Stopped, false, nullptr},
    {State::Stopped, "PlayPause", Mode::Playing, true, nullptr},
    {State::Stopped, "Stop", Mode::Stopped, false, nullptr},

    {State::AtEnd, "Play", Mode::Playing, true, nullptr},
    {State::AtEnd, "Pause", Mode::Stopped, true, nullptr},
    {State::AtEnd, "PlayPause", Mode::Playing, true, nullptr},
    {State::AtEnd, "Stop", Mode::Stopped, true, nullptr},
};

const char* name(State s)
{
    constexpr const char* names[] = {"NothingSelected", "NoTrack", "Playing", "Paused", "Stopped", "AtEnd"};
    return names[int(s)];
}

// Node 0 plays long enough for every call; node 1 ends within a second;
// node 2 does not exist.
void reach(ShownWindow& w, State state)
{
    TForm1& form = *w.form;
    switch (state) {
    case State::NothingSelected:
        return;
    case State::NoTrack:
        w.click(w.node(2));
        ASSERT_TRUE(form.SpeedButton1->isEnabled());
        return;
    case State::AtEnd:
        w.click(w.node(1));
        ASSERT_TRUE(waitFor([&] { return form.MediaPlayer1->Mode() == Mode::Stopped; }, std::chrono::seconds(5)));
        ASSERT_EQ(form.MediaPlayer1->Position(), form.MediaPlayer1->Length());
        return;
    default:
        break;
    }
    w.click(w.node(0));
    ASSERT_TRUE(waitFor([&] { return form.MediaPlayer1->Position() >= 300; }, std::chrono::seconds(5)));
    if (state == State::Paused)
        w.press(form.SpeedButton2);
    else if (state == State::Stopped)
        w.press(form.SpeedButton3);
}

void PrintTo(const Cell& cell, std::ostream* os)
{
    *os << name(cell.state) << " x " << cell.method;
}

class MediaKeyTable : public ::testing::TestWithParam<Cell> {};

TEST_P(MediaKeyTable, CallMeansWhatItAsks)
{
    ASSERT_FALSE(bus->address().isEmpty()) << "no dbus-daemon";
    const Cell& cell = GetParam();
    WorkDir work;
    work.prepareResource(QByteArray::fromStdString(AudioFixtures::shared().make(AudioKind::Wav, 6000) + "\n" +
                                                   AudioFixtures::shared().make(AudioKind::Wav, 700) + "\n" +
                                                   work.file("missing.wav").toStdString() + "\n"));
    FailureLog log;
    ShownWindow w;
    QDBusConnection client = bus->connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    ASSERT_NO_FATAL_FAILURE(reach(w, cell.state));
    log.failures.clear(); // the failed opening of NoTrack

    press(client, QString::fromLatin1(cell.method));
    // A second round trip: the call's action, queued before it, has run.
    status(client);

    EXPECT_EQ(w.form->MediaPlayer1->Mode(), cell.mode);
    EXPECT_EQ(w.form->Timer2->Enabled(), cell.timer);
    ASSERT_EQ(log.failures.size(), cell.report ? 1u : 0u);
    if (cell.report) {
        EXPECT_EQ(log.failures[0].message, cell.report);
    }
    if (cell.mode == Mode::Playing && cell.state == State::AtEnd) {
        EXPECT_LT(w.form->MediaPlayer1->Position(), 500) << "the window's Play starts an ended track again";
    }
}

INSTANTIATE_TEST_SUITE_P(All, MediaKeyTable, ::testing::ValuesIn(kCells), [](const auto& param) {
    return std::string(name(param.param.state)) + "_" + param.param.method;
});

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
