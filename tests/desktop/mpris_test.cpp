// The media controls on a private session bus: a client calls the MPRIS
// methods and reads the properties the way a desktop shell does, and sees
// the callbacks run and PropertiesChanged arrive.

#include "mpris_bus_fixture.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using sollumo::mpris::Callbacks;
using sollumo::mpris::MprisService;
using sollumo::mpris::PlaybackStatus;
using sollumo::test::waitUntil;

namespace {

const QString& kRoot = sollumo::test::kMprisRoot;
const QString& kPlayer = sollumo::test::kMprisPlayer;
const QString& kProps = sollumo::test::kDBusProperties;

// What the window would hand over: a transport whose state the test sets,
// and a log of the actions run.
struct FakeTransport {
    PlaybackStatus status = PlaybackStatus::Stopped;
    QByteArray fileName;
    QStringList log;
    std::function<void()> onPlay;
    std::function<void()> onPause;
    bool hasNext = false;
    bool hasPrevious = false;
    std::int32_t lengthMs = 0;
    double loudness = 1.0;
    std::vector<std::int32_t> seeks;
    std::vector<double> volumes;

    Callbacks callbacks()
    {
        return {
            .play = [this] { log << QStringLiteral("play"); if (onPlay) onPlay(); },
            .pause = [this] { log << QStringLiteral("pause"); if (onPause) onPause(); },
            .stop = [this] { log << QStringLiteral("stop"); },
            .status = [this] { return status; },
            .fileName = [this] { return fileName; },
            .positionMs = [] { return std::int32_t{1500}; },
            .lengthMs = [this] { return lengthMs; },
            .raise = [this] { log << QStringLiteral("raise"); },
            .next = [this] { log << QStringLiteral("next"); },
            .previous = [this] { log << QStringLiteral("previous"); },
            .canGoNext = [this] { return hasNext; },
            .canGoPrevious = [this] { return hasPrevious; },
            .seek = [this](std::int32_t ms) { seeks.push_back(ms); },
            .volume = [this] { return loudness; },
            .setVolume = [this](double v) { volumes.push_back(v); },
        };
    }
};

class MprisTest : public sollumo::test::MprisBusTest {
protected:
    void SetUp() override
    {
        MprisBusTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startService(transport.callbacks()));
    }

    FakeTransport transport;
};

TEST_F(MprisTest, PublishesWhatThePlayerCanDo)
{
    struct Case {
        QString interface;
        const char* name;
        QVariant expected;
    };
    const std::vector<Case> cases = {
        {kRoot, "Identity", QStringLiteral("Sollumo")},
        {kRoot, "DesktopEntry", QStringLiteral("org.sollumo.sollumo")},
        {kRoot, "CanQuit", false},
        {kRoot, "CanRaise", true},
        {kRoot, "HasTrackList", false},
        {kPlayer, "CanPlay", false},
        {kPlayer, "CanPause", false},
        {kPlayer, "CanControl", true},
        {kPlayer, "CanGoNext", false},
        {kPlayer, "CanGoPrevious", false},
        {kPlayer, "CanSeek", false},
        {kPlayer, "PlaybackStatus", QStringLiteral("Stopped")},
        {kPlayer, "Rate", 1.0},
        {kPlayer, "Position", qlonglong{1500000}},
    };
    for (const Case& c : cases) {
        const QVariant actual = property(c.interface, QString::fromLatin1(c.name));
        EXPECT_EQ(actual, c.expected) << c.name << ": " << actual.toString().toStdString();
    }
    // No track open: nothing to play or pause, and no metadata at all (a
    // track id would claim one).
    EXPECT_TRUE(metadata().isEmpty());
}

TEST_F(MprisTest, MethodsPressTheButtonThatMeansWhatTheyAsk)
{
    // Each method in each status: the button whose handler runs, or none
    // (""). The Pause button resumes a paused track, so it only ever pauses.
    struct Case {
        const char* method;
        PlaybackStatus status;
        const char* action;
    };
    const std::vector<Case> cases = {
        {"Play", PlaybackStatus::Playing, ""},
        {"Play", PlaybackStatus::Paused, "play"},
        {"Play", PlaybackStatus::Stopped, "play"},
        {"Pause", PlaybackStatus::Playing, "pause"},
        {"Pause", PlaybackStatus::Paused, ""},
        {"Pause", PlaybackStatus::Stopped, ""},
        {"PlayPause", PlaybackStatus::Playing, "pause"},
        {"PlayPause", PlaybackStatus::Paused, "play"},
        {"PlayPause", PlaybackStatus::Stopped, "play"},
        {"Stop", PlaybackStatus::Playing, "stop"},
        {"Stop", PlaybackStatus::Paused, "stop"},
        {"Stop", PlaybackStatus::Stopped, ""},
    };
    for (const Case& c : cases) {
        transport.log.clear();
        transport.status = c.status;
        const QDBusMessage reply = call(kPlayer, QString::fromLatin1(c.method));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.method;
        // The action was queued before this round trip's call arrived, so it
        // has run once the reply is in.
        sync();
        EXPECT_EQ(transport.log.join(QLatin1Char(',')).toStdString(), c.action)
            << c.method << " in status " << int(c.status);
    }
    // With no track before or after the selection, Next and Previous do nothing.
    transport.log.clear();
    transport.status = PlaybackStatus::Playing;
    for (const char* method : {"Next", "Previous"})
        EXPECT_EQ(call(kPlayer, QString::fromLatin1(method)).type(), QDBusMessage::ReplyMessage);
    sync();
    EXPECT_TRUE(transport.log.isEmpty());
}

TEST_F(MprisTest, RaiseBringsTheWindowToTheFrontAndQuitDoesNothing)
{
    EXPECT_EQ(call(kRoot, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    sync();
    EXPECT_EQ(transport.log, QStringList{QStringLiteral("raise")});
}

TEST_F(MprisTest, EachCallSeesTheStateThePreviousOneLeft)
{
    // Two PlayPause calls sent at once: the first pauses, the second, decided
    // only when it runs, resumes.
    transport.status = PlaybackStatus::Playing;
    transport.onPause = [&] { transport.status = PlaybackStatus::Paused; };
    const QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(MprisService::kBusName), QStringLiteral("/org/mpris/MediaPlayer2"), kPlayer,
        QStringLiteral("PlayPause"));
    QDBusPendingCall first = client->asyncCall(message);
    QDBusPendingCall second = client->asyncCall(message);
    ASSERT_TRUE(waitUntil([&] { return first.isFinished() && second.isFinished(); }));
    sync();
    EXPECT_EQ(transport.log, (QStringList{QStringLiteral("pause"), QStringLiteral("play")}));
}

TEST_F(MprisTest, FailureIsReportedLikeTheButtonsAndTheCallerIsAnswered)
{
    transport.onPlay = [] { throw sollumo::EMCIDeviceError(QStringLiteral("No MCI device open")); };
    EXPECT_EQ(call(kPlayer, QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported, QStringList{QStringLiteral("No MCI device open")});
}

TEST_F(MprisTest, CallerDoesNotWaitForAModalErrorBox)
{
    // The error box runs its own event loop inside the action; the caller's
    // reply must already be on its way, and the bus must stay served.
    bool answeredMeanwhile = false;
    QDBusPendingCall pending = client->asyncCall(QDBusMessage::createMethodCall(
        QString::fromLatin1(MprisService::kBusName), QStringLiteral("/org/mpris/MediaPlayer2"), kPlayer,
        QStringLiteral("Play")));
    transport.onPlay = [&] { answeredMeanwhile = waitUntil([&] { return pending.isFinished(); }, 3000); };
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished() && !transport.log.isEmpty(); }));
    EXPECT_TRUE(answeredMeanwhile);
}

TEST_F(MprisTest, NotifyPublishesStatusAndTrackChanges)
{
    transport.status = PlaybackStatus::Playing;
    transport.fileName = "/music/a b#1.mp3";
    service->notify();
    ASSERT_TRUE(waitUntil([&] { return recorder.changes.size() == 1; }));
    QVariantMap first = recorder.changes[0];
    EXPECT_EQ(first.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    const QVariantMap published = qdbus_cast<QVariantMap>(first.value(QStringLiteral("Metadata")));
    EXPECT_EQ(published.value(QStringLiteral("xesam:url")).toString(),
              QStringLiteral("file:///music/a%20b%231.mp3"));
    EXPECT_EQ(published.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("a b#1.mp3"));
    EXPECT_TRUE(published.value(QStringLiteral("mpris:trackid")).canConvert<QDBusObjectPath>());
    // What a client reads agrees with what was announced.
    const QVariantMap read = metadata();
    EXPECT_EQ(read.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>(),
              published.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>());
    EXPECT_EQ(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

    // Nothing changed: nothing is sent.
    service->notify();
    sync();
    EXPECT_EQ(recorder.changes.size(), 1u);

    // Only the status changed: only the status is sent.
    transport.status = PlaybackStatus::Paused;
    service->notify();
    ASSERT_TRUE(waitUntil([&] { return recorder.changes.size() == 2; }));
    EXPECT_EQ(recorder.changes[1].keys(), QStringList{QStringLiteral("PlaybackStatus")});
    EXPECT_EQ(recorder.changes[1].value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));

    // Another track, named relative to the current directory as the player
    // opens it.
    transport.fileName = "b.ogg";
    service->notify();
    ASSERT_TRUE(waitUntil([&] { return recorder.changes.size() == 3; }));
    const QVariantMap second = qdbus_cast<QVariantMap>(recorder.changes[2].value(QStringLiteral("Metadata")));
    EXPECT_EQ(second.value(QStringLiteral("xesam:url")).toString(),
              QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("b.ogg"))).toString());
    EXPECT_NE(second.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>(),
              published.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>());

    // The track closed: empty metadata.
    transport.fileName.clear();
    transport.status = PlaybackStatus::Stopped;
    service->notify();
    ASSERT_TRUE(waitUntil([&] { return recorder.changes.size() == 4; }));
    EXPECT_TRUE(qdbus_cast<QVariantMap>(recorder.changes[3].value(QStringLiteral("Metadata"))).isEmpty());
    EXPECT_EQ(recorder.changes[3].value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
}

// Next and Previous run only while there is a track to go to, checked when
// the call's action runs; a change of either is announced once.
TEST_F(MprisTest, NextAndPreviousFollowWhetherThereIsATrackToGoTo)
{
    transport.hasNext = true;
    service->notify();
    ASSERT_TRUE(waitUntil([&] { return recorder.changes.size() == 1; }));
    EXPECT_EQ(recorder.changes[0], (QVariantMap{{QStringLiteral("CanGoNext"), true}}));
    EXPECT_EQ(property(kPlayer, QStringLiteral("CanGoNext")), QVariant(true));
    EXPECT_EQ(property(kPlayer, QStringLiteral("CanGoPrevious")), QVariant(false));

    callPlayer("Next");
    callPlayer("Previous");
    sync();
    EXPECT_EQ(transport.log, QStringList{QStringLiteral("next")});

    // The last track: Next has nothing to go to, Previous has.
    transport.log.clear();
    transport.hasNext = false;
    transport.hasPrevious = true;
    callPlayer("Next");
    callPlayer("Previous");
    sync();
    EXPECT_EQ(transport.log, QStringList{QStringLiteral("previous")});
    ASSERT_TRUE(waitUntil([&] { return recorder.changes.size() >= 2; }));
    EXPECT_EQ(recorder.changes.back(),
              (QVariantMap{{QStringLiteral("CanGoNext"), false}, {QStringLiteral("CanGoPrevious"), true}}));

    // A burst of changes asked to be published soon is one announcement.
    transport.hasNext = true;
    const std::size_t before = recorder.changes.size();
    for (int i = 0; i < 100; ++i)
        service->notifySoon();
    sync();
    sync();
    EXPECT_EQ(recorder.changes.size(), before + 1);
}

// Seek and SetPosition as the interface words them, judged against the
// track of the moment (position 1.5 s of a 20.3 s track).
TEST_F(MprisTest, SeekAndSetPositionMoveWithinTheOpenTrack)
{
    // No track: CanSeek is false and nothing moves.
    EXPECT_EQ(property(kPlayer, QStringLiteral("CanSeek")), QVariant(false));
    call(kPlayer, QStringLiteral("Seek"), {qlonglong{1000000}});
    sync();
    EXPECT_TRUE(transport.seeks.empty());

    transport.fileName = "/music/t.flac";
    transport.lengthMs = 20300;
    service->notify();
    ASSERT_TRUE(waitUntil([&] { return !recorder.changes.empty(); }));
    EXPECT_EQ(recorder.changes.back().value(QStringLiteral("CanSeek")), QVariant(true));
    EXPECT_EQ(property(kPlayer, QStringLiteral("CanSeek")), QVariant(true));
    const QDBusObjectPath id = metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();

    struct Case {
        const char* what;
        QVariantList args;
        const char* method;
        std::vector<std::int32_t> seeks; // asked of the window
    };
    const QDBusObjectPath other(QStringLiteral("/org/sollumo/sollumo/track/other"));
    const std::vector<Case> cases = {
        {"5 s on", {qlonglong{5000000}}, "Seek", {6500}},
        {"back 0.7 s", {qlonglong{-700000}}, "Seek", {800}},
        {"before the start: the start", {qlonglong{-9000000}}, "Seek", {0}},
        {"to the microsecond, rounded", {qlonglong{2499}}, "Seek", {1502}},
        {"past the end, no next track: nothing", {qlonglong{19000000}}, "Seek", {}},
        {"a position", {QVariant::fromValue(id), qlonglong{12345678}}, "SetPosition", {12346}},
        {"the end itself", {QVariant::fromValue(id), qlonglong{20300000}}, "SetPosition", {20300}},
        {"past the end: ignored", {QVariant::fromValue(id), qlonglong{20300001}}, "SetPosition", {}},
        {"negative: ignored", {QVariant::fromValue(id), qlonglong{-1}}, "SetPosition", {}},
        {"another track: ignored", {QVariant::fromValue(other), qlonglong{1000}}, "SetPosition", {}},
    };
    for (const Case& c : cases) {
        transport.seeks.clear();
        const QDBusMessage reply = call(kPlayer, QString::fromLatin1(c.method), c.args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.what << reply.errorMessage().toStdString();
        sync();
        EXPECT_EQ(transport.seeks, c.seeks) << c.what;
    }
    EXPECT_TRUE(transport.log.isEmpty());

    // Past the end with a next track acts as Next.
    transport.hasNext = true;
    transport.seeks.clear();
    call(kPlayer, QStringLiteral("Seek"), {qlonglong{19000000}});
    sync();
    EXPECT_TRUE(transport.seeks.empty());
    EXPECT_EQ(transport.log, QStringList{QStringLiteral("next")});
}

TEST_F(MprisTest, SeekedCarriesThePositionInMicroseconds)
{
    ASSERT_TRUE(recorder.listenForSeeked(*client));
    service->announceSeek();
    ASSERT_TRUE(waitUntil([&] { return !recorder.seeked.isEmpty(); }));
    EXPECT_EQ(recorder.seeked, QList<qlonglong>{1500000});
    EXPECT_TRUE(recorder.changes.empty()) << "a seek is no change of a property";
}

TEST_F(MprisTest, VolumeIsTheWindowsAndAWriteIsHeldAtZero)
{
    EXPECT_EQ(property(kPlayer, QStringLiteral("Volume")), QVariant(1.0));
    transport.loudness = 0.37;
    EXPECT_EQ(property(kPlayer, QStringLiteral("Volume")), QVariant(0.37)) << "read when asked";

    for (const double written : {0.5, -0.2, 1.0}) {
        const QDBusMessage reply = call(kProps, QStringLiteral("Set"),
                                        {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(written))});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    sync();
    EXPECT_EQ(transport.volumes, (std::vector<double>{0.5, 0.0, 1.0}));

    // A change (the window's or the mixer's) is published.
    recorder.changes.clear();
    transport.loudness = 0.25;
    service->notify();
    ASSERT_TRUE(waitUntil([&] { return !recorder.changes.empty(); }));
    EXPECT_EQ(recorder.changes.back(), (QVariantMap{{QStringLiteral("Volume"), 0.25}}));
}

TEST_F(MprisTest, ActionsPublishTheirOutcome)
{
    // A media key changes the state without the window calling notify().
    transport.onPlay = [&] {
        transport.status = PlaybackStatus::Playing;
        transport.fileName = "/music/x.flac";
    };
    call(kPlayer, QStringLiteral("Play"));
    ASSERT_TRUE(waitUntil([&] { return !recorder.changes.empty(); }));
    EXPECT_EQ(recorder.changes[0].value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
}

TEST_F(MprisTest, FailingReadsShowNoBox)
{
    Callbacks failing = transport.callbacks();
    failing.status = []() -> PlaybackStatus { throw sollumo::EMCIDeviceError(QStringLiteral("No MCI device open")); };
    failing.fileName = []() -> QByteArray { throw sollumo::EMCIDeviceError(QStringLiteral("No MCI device open")); };
    service.reset();
    service = std::make_unique<MprisService>(failing, *server);
    ASSERT_TRUE(service->isRegistered());
    EXPECT_EQ(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_TRUE(metadata().isEmpty());
    service->notify();
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(MprisTest, SecondPlayerTakesAnInstanceNameAndNamesAreReleased)
{
    QDBusConnection other = bus.connect(QStringLiteral("other"));
    auto second = std::make_unique<MprisService>(transport.callbacks(), other);
    ASSERT_TRUE(second->isRegistered());
    EXPECT_EQ(second->busName(), QStringLiteral("org.mpris.MediaPlayer2.sollumo.instance%1")
                                     .arg(QCoreApplication::applicationPid()));
    QDBusConnectionInterface* registry = client->interface();
    EXPECT_TRUE(registry->isServiceRegistered(second->busName()).value());

    const QString secondName = second->busName();
    second.reset();
    service.reset();
    EXPECT_FALSE(registry->isServiceRegistered(secondName).value());
    EXPECT_FALSE(registry->isServiceRegistered(QString::fromLatin1(MprisService::kBusName)).value());
}

TEST(MprisWithoutBus, DoesNothingAndSaysNothing)
{
    // No session bus reachable: the player must run as before, silently.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sollumo-test-bus");
    static QStringList messages;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    FakeTransport transport;
    {
        MprisService service(transport.callbacks());
        EXPECT_FALSE(service.isRegistered());
        EXPECT_TRUE(service.busName().isEmpty());
        transport.status = PlaybackStatus::Playing;
        service.notify();
        // The window's buttons still work; only the bus is missing.
        service.requestStop();
        EXPECT_TRUE(waitUntil([&] { return !transport.log.isEmpty(); }));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
