// Media keys on the real window: on a private session bus, the desktop's
// media controls press the transport buttons of the player, each call the
// button that means what it asks in the state the player is in.

#include "audio_fixtures.h"
#include "private_bus.h"
#include "private_sound_server.h"
#include "signal_recorder.h"
#include "window_harness.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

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

QVariant property(QDBusConnection& client, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.sollumo"),
                                                      QStringLiteral("/org/mpris/MediaPlayer2"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << name;
    const QDBusMessage reply = callAndWait(client, get);
    return reply.arguments().isEmpty() ? QVariant() : qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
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

// Next and Previous select the neighbouring node in pre-order, and that
// selection does what a click does: the track opens and plays, the playlist
// file is written. Whether there is a neighbour is published as it changes.
TEST(MediaKeysOnTheWindow, NextAndPreviousSelectTheNeighbouringNode)
{
    ASSERT_FALSE(bus->address().isEmpty()) << "no dbus-daemon";
    WorkDir work;
    FailureLog log;
    AudioFixtures& audio = AudioFixtures::shared();
    const std::string first = audio.make(AudioKind::Wav, 6000);
    const std::string nested = audio.make(AudioKind::Wav, 6100);
    const std::string last = audio.make(AudioKind::Wav, 6200);
    work.prepareResource(QByteArray::fromStdString(first + "\n\t" + nested + "\n" + last + "\n"));
    ShownWindow w;
    QDBusConnection client = bus->connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    const QString playlist = work.file(QStringLiteral("Resource/Playlist/Playlist.txt"));
    QFile::remove(playlist); // written again by each selection
    const auto can = [&](const char* name) { return property(client, QString::fromLatin1(name)).toBool(); };
    const auto openFile = [&] { return w.form->MediaPlayer1->FileName(); };

    // Nothing selected: Next goes to the first node, there is no previous one.
    EXPECT_TRUE(can("CanGoNext"));
    EXPECT_FALSE(can("CanGoPrevious"));
    press(client, QStringLiteral("Previous"));
    status(client);
    EXPECT_FALSE(w.form->MediaPlayer1->isOpen());

    press(client, QStringLiteral("Next"));
    EXPECT_TRUE(waitFor([&] { return w.playing() && openFile() == first; }, std::chrono::seconds(5)));
    w.saved();
    EXPECT_TRUE(QFile::exists(playlist)) << "a selection writes the playlist file";
    EXPECT_TRUE(w.form->SpeedButton1->isEnabled());

    press(client, QStringLiteral("Next"));
    EXPECT_TRUE(waitFor([&] { return w.playing() && openFile() == nested; }, std::chrono::seconds(5)));
    EXPECT_TRUE(w.form->TreeView1->isExpanded(w.node(0))) << "the selection is shown";
    EXPECT_TRUE(waitFor([&] { return can("CanGoPrevious"); }, std::chrono::seconds(5)));

    press(client, QStringLiteral("Next"));
    EXPECT_TRUE(waitFor([&] { return w.playing() && openFile() == last; }, std::chrono::seconds(5)));
    EXPECT_TRUE(waitFor([&] { return !can("CanGoNext"); }, std::chrono::seconds(5)));
    press(client, QStringLiteral("Next")); // nothing after the last node
    status(client);
    EXPECT_EQ(openFile(), last);

    press(client, QStringLiteral("Previous"));
    EXPECT_TRUE(waitFor([&] { return w.playing() && openFile() == nested; }, std::chrono::seconds(5)));
    EXPECT_TRUE(can("CanGoNext"));
    EXPECT_TRUE(log.failures.empty());
}

// What a desktop's client runs: playerctl on the private session bus, aimed
// at the player; its output, or nothing when it failed.
std::optional<QString> playerctl(const QStringList& arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=sollumo")} + arguments);
    // The player answers on this thread: wait with its events running.
    if (!waitFor([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(10))) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A real client against the real player, whose stream plays on a private
// sound server: it seeks to a place and by an offset, goes to the next and
// previous track, and sets the volume, which the server's mixer shows; the
// mixer's own change reaches the client.
TEST(MediaKeysOnTheWindow, PlayerctlSeeksChangesTrackAndSetsTheVolume)
{
    ASSERT_FALSE(bus->address().isEmpty()) << "no dbus-daemon";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty()) << "playerctl is not installed";
    if (const QString why = PrivateSoundServer::unavailableReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    WorkDir work;
    FailureLog log;
    AudioFixtures& audio = AudioFixtures::shared();
    const std::string longer = audio.make(AudioKind::Mp3Cbr, 40300);
    const std::string next = audio.make(AudioKind::Wav, 6000);
    work.prepareResource(QByteArray::fromStdString(longer + "\n" + next + "\n"));
    ShownWindow w;
    QDBusConnection client = bus->connect(QStringLiteral("client"));
    SignalRecorder recorder;
    ASSERT_TRUE(recorder.listen(client));
    ASSERT_TRUE(recorder.listenForSeeked(client));
    const auto position = [&] { return w.form->MediaPlayer1->Position(); };

    w.click(w.node(0));
    ASSERT_TRUE(waitFor([&] { return w.playing() && server.streams() == 1; }, std::chrono::seconds(5)));
    EXPECT_TRUE(waitFor([&] { return property(client, QStringLiteral("CanSeek")).toBool(); }, std::chrono::seconds(5)));

    ASSERT_TRUE(playerctl({QStringLiteral("position"), QStringLiteral("30")}));
    EXPECT_TRUE(waitFor([&] { return position() >= 30000 && position() < 31000; }, std::chrono::seconds(5)))
        << position();
    ASSERT_TRUE(playerctl({QStringLiteral("position"), QStringLiteral("5+")}));
    EXPECT_TRUE(waitFor([&] { return position() >= 35000 && position() < 36500; }, std::chrono::seconds(5)))
        << position();
    EXPECT_TRUE(waitFor([&] { return recorder.seeked.size() >= 2; }, std::chrono::seconds(5)));
    const auto reported = playerctl({QStringLiteral("position")});
    ASSERT_TRUE(reported);
    EXPECT_NEAR(reported->toDouble(), position() / 1000.0, 1.0) << "Position is the device's";

    ASSERT_TRUE(playerctl({QStringLiteral("volume"), QStringLiteral("0.5")}));
    EXPECT_TRUE(waitFor([&] { return std::abs(server.streamVolume().value_or(-1) - 0.5) < 0.002; },
                        std::chrono::seconds(5)))
        << "the mixer shows " << server.streamVolume().value_or(-1);
    recorder.changes.clear();
    ASSERT_TRUE(server.setStreamVolume(0.3));
    EXPECT_TRUE(waitFor(
        [&] {
            return !recorder.changes.empty()
                && std::abs(recorder.changes.back().value(QStringLiteral("Volume"), -1.0).toDouble() - 0.3) < 0.002;
        },
        std::chrono::seconds(5)))
        << "the mixer's change is announced";
    EXPECT_NEAR(playerctl({QStringLiteral("volume")}).value_or(QString()).toDouble(), 0.3, 0.002);

    ASSERT_TRUE(playerctl({QStringLiteral("next")}));
    EXPECT_TRUE(waitFor([&] { return w.playing() && w.form->MediaPlayer1->FileName() == next; },
                        std::chrono::seconds(5)));
    ASSERT_TRUE(playerctl({QStringLiteral("previous")}));
    EXPECT_TRUE(waitFor([&] { return w.playing() && w.form->MediaPlayer1->FileName() == longer; },
                        std::chrono::seconds(5)));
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
    // A sound server the tests start is the one the player finds; without
    // one the player plays into its silent stand-in.
    PrivateSoundServer::pointClientsHere();
    QApplication app(qtArgc, qtArgv);
    // The window's session bus is this private one: set before anything asks for it.
    PrivateBus privateBus;
    bus = &privateBus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", privateBus.address().toUtf8());
    return RUN_ALL_TESTS();
}
