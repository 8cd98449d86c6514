// The media device against a real sound server that starts after the player,
// freezes under it, or dies under a playing track. The server is a private
// PulseAudio with a null sink; `pactl list sink-inputs` shows the device's
// stream.
//
// The choice of the output belongs to each device and is kept while it works;
// each case starts with no server running (ctest runs each case in a process
// of its own).

#include "audio_fixtures.h"
#include "audio_output.h"
#include "launch_line.h"
#include "media_player.h"
#include "monitor_recorder.h"
#include "private_sound_server.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using namespace sollumo::test;
using namespace std::chrono_literals;

namespace {

// Long enough that no case reaches the end, and not a whole number of
// seconds, so a position that jumps to the end or back to 0 shows.
constexpr int kTrackMs = 20300;

// What the track does when the next one is selected.
enum class BeforeSelection { Playing, Paused, Stopped, AtEnd, PlayingAfterStall };
struct SelectionRow {
    const char* name;
    BeforeSelection before;
    bool otherRate;
};

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = PrivateSoundServer::unavailableReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        track_ = AudioFixtures::shared().make(AudioKind::OggVorbis, kTrackMs);
        ASSERT_FALSE(track_.empty());
    }

    // Selects the track as the window does: Open, then Play.
    void select(MediaPlayer& player)
    {
        player.setFileName(track_);
        player.Open();
        player.Play();
    }

    static bool playedPast(MediaPlayer& player, int ms)
    {
        return waitFor([&] { return player.Position() > ms; }, 5s);
    }

    void selectionsFromQuietToLoud(const std::vector<SelectionRow>& rows);

    std::string track_;
};

// The threads of this process now.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A call on a frozen server: the device's limit, and a busy machine's slack.
constexpr qint64 kCallLimitMs = MediaPlayer::kStateTimeoutMs;
constexpr qint64 kSlackMs = 700;

// Milliseconds a call took.
template <class F>
qint64 timed(F call)
{
    QElapsedTimer t;
    t.start();
    call();
    return t.elapsed();
}

TEST_F(SoundServerTest, ServerStartedAfterThePlayerIsUsedAtTheNextSelection)
{
    MediaPlayer player;
    select(player); // no server yet: the silent stand-in keeps time
    EXPECT_TRUE(playedPast(player, 300));
    EXPECT_EQ(player.Error(), 0);

    PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.streams(), 0);

    select(player);
    EXPECT_TRUE(waitFor([&] { return server.streams() == 1; }, 5s)) << "the new server is not used";
    EXPECT_TRUE(playedPast(player, 300));

    // Once made, the choice is kept: further selections reuse the one stream.
    for (int i = 0; i < 3; ++i)
        select(player);
    EXPECT_TRUE(waitFor([&] { return server.streams() == 1; }, 5s)) << server.streams() << " streams";
    EXPECT_EQ(player.Mode(), Mode::Playing);
}

// Each action starts on a device playing into the server, which is then
// stopped (SIGSTOP). Whatever a call waits on the server, closing and
// choosing the output included, ends by the one limit of the call.
TEST_F(SoundServerTest, FrozenServerHoldsNoCallLongerThanTheDeviceLimit)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.start());

    struct Action {
        const char* name;
        std::function<void(std::unique_ptr<MediaPlayer>&)> run;
        Mode after;
    };
    const Action actions[] = {
        {"Pause", [](auto& p) { p->Pause(); }, Mode::Paused},
        {"Stop", [](auto& p) { p->Stop(); }, Mode::Stopped},
        {"selection", [this](auto& p) { select(*p); }, Mode::Playing},
        {"close", [](auto& p) { p.reset(); }, Mode::NotReady},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        auto player = std::make_unique<MediaPlayer>();
        select(*player);
        ASSERT_TRUE(waitFor([&] { return server.streams() >= 1; }, 5s));
        ASSERT_TRUE(playedPast(*player, 500));

        server.freeze();
        const qint64 took = timed([&] { action.run(player); });
        std::printf("frozen server: %s took %lld ms\n", action.name, (long long)took);
        EXPECT_LT(took, kCallLimitMs + kSlackMs);
        if (player) {
            EXPECT_EQ(player->Mode(), action.after);
            if (action.after != Mode::Playing) {
                // Held: the frozen time does not count as played.
                const int32_t heldAt = player->Position();
                EXPECT_GT(heldAt, 500);
                QElapsedTimer idle;
                idle.start();
                waitFor([&] { return idle.elapsed() > 600; }, 1s);
                EXPECT_EQ(player->Position(), heldAt);
            }
            const qint64 close = timed([&] { player.reset(); });
            EXPECT_LT(close, kCallLimitMs + kSlackMs) << "closing after " << action.name;
        }
        server.thaw();
    }

    // Thawed, the server plays again at the next selection.
    MediaPlayer player;
    select(player);
    EXPECT_TRUE(waitFor([&] { return server.streams() >= 1; }, 5s));
    EXPECT_TRUE(playedPast(player, 300));
}

// The output's table of failures, row by row: the server dies or freezes
// under a device that plays, pauses or stands stopped. The next selection
// plays at once on the silent stand-in (as in a player started without a
// server), a frozen server holds it no longer than the device's limit and
// further selections add no thread; once the server is back, the next
// selection plays through it.
TEST_F(SoundServerTest, ServerGoneOrFrozenUnderAnyModeLetsTheNextSelectionPlayAndTheOneAfterItsReturnSound)
{
    enum class Before { Playing, Paused, Stopped };
    enum class Fate { Killed, Frozen };
    struct Row {
        const char* name;
        Before before;
        Fate fate;
    };
    const Row rows[] = {
        {"killed while playing", Before::Playing, Fate::Killed},
        {"killed while paused", Before::Paused, Fate::Killed},
        {"killed while stopped", Before::Stopped, Fate::Killed},
        {"frozen while playing", Before::Playing, Fate::Frozen},
        {"frozen while paused", Before::Paused, Fate::Frozen},
        {"frozen while stopped", Before::Stopped, Fate::Frozen},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto server = std::make_unique<PrivateSoundServer>();
        ASSERT_TRUE(server->start());
        MediaPlayer player;
        select(player);
        ASSERT_TRUE(waitFor([&] { return server->streams() == 1; }, 5s));
        ASSERT_TRUE(playedPast(player, 300));
        if (row.before == Before::Paused)
            player.Pause();
        else if (row.before == Before::Stopped)
            player.Stop();

        if (row.fate == Fate::Killed)
            server->kill();
        else
            server->freeze();
        qint64 took = 0;
        EXPECT_NO_THROW(took = timed([&] { select(player); }));
        EXPECT_LT(took, kCallLimitMs + kSlackMs);
        EXPECT_EQ(player.Mode(), Mode::Playing);
        EXPECT_TRUE(playedPast(player, 300)) << "the stand-in does not keep time";

        const int threads = threadCount();
        for (int i = 0; i < 5; ++i) {
            EXPECT_NO_THROW(took = timed([&] { select(player); }));
            EXPECT_LT(took, kCallLimitMs + kSlackMs) << "selection " << i + 2;
        }
        EXPECT_LE(threadCount(), threads + 1) << "selections leave threads behind";
        EXPECT_EQ(player.Mode(), Mode::Playing);

        if (row.fate == Fate::Killed) {
            server = std::make_unique<PrivateSoundServer>();
            ASSERT_TRUE(server->start());
        } else {
            server->thaw();
        }
        EXPECT_NO_THROW(select(player));
        EXPECT_TRUE(waitFor([&] { return server->streams() == 1; }, 5s))
            << "the selection after the server came back is silent: " << server->streams() << " streams";
        EXPECT_TRUE(playedPast(player, 300));
    }
}

TEST_F(SoundServerTest, DyingServerStopsWhereTheSoundStoppedAndPlayGoesOnOnceItIsBack)
{
    auto server = std::make_unique<PrivateSoundServer>();
    ASSERT_TRUE(server->start());
    MediaPlayer player;
    select(player);
    ASSERT_TRUE(waitFor([&] { return server->streams() == 1; }, 5s));
    ASSERT_TRUE(playedPast(player, 1300));

    server->kill();
    ASSERT_TRUE(waitFor([&] { return player.Mode() == Mode::Stopped; }, 5s));
    const int32_t stoppedAt = player.Position();
    EXPECT_GT(stoppedAt, 1000) << "the position fell back";
    EXPECT_LT(stoppedAt, kTrackMs - 5000) << "the track looks finished";
    EXPECT_EQ(player.Length(), kTrackMs) << "the length was cut";
    EXPECT_NE(player.Error(), 0); // stored, never raised

    server = std::make_unique<PrivateSoundServer>();
    ASSERT_TRUE(server->start());
    player.Play();
    EXPECT_EQ(player.Mode(), Mode::Playing);
    EXPECT_GE(player.Position(), stoppedAt - 100);
    EXPECT_LT(player.Position(), stoppedAt + 1000) << "Play did not go on from where the sound stopped";
    EXPECT_TRUE(waitFor([&] { return server->streams() == 1; }, 5s)) << "Play after the server came back is silent";
    EXPECT_TRUE(playedPast(player, stoppedAt + 500));
}

// A FLAC file of a 440 Hz tone at volume (0 ... 1) and rate, made at test
// time.
std::string toneTrack(double volume, int rate, const char* name)
{
    const std::string path = AudioFixtures::shared().path(name);
    const std::string line = "audiotestsrc samplesperbuffer=441 num-buffers=" + std::to_string(kTrackMs / 10)
        + " volume=" + std::to_string(volume) + " ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! audioresample ! "
        + "audio/x-raw,rate=" + std::to_string(rate) + " ! audioconvert ! flacenc ! filesink name=out";
    runLaunchLine(line, [&](GstBin* bin) { g_object_set(elementNamed(bin, "out").get(), "location", path.c_str(), nullptr); });
    return path;
}

// Selections one after another, each from a quiet track to a loud one, heard
// on the server's monitor: the loud track sounds soon after the click, and
// once it sounds nothing of the quiet one is heard (the quiet tone peaks near
// 1,000, the loud one near 26,000; a block of neither is silence). The quiet
// track plays, pauses, stands stopped or at its end when the loud one is
// selected, or plays after the server has stalled: the stream's clock then
// runs ahead of what the server played (interpolated over the stall), and a
// track placed by that clock would sound the stall's length late. One loud
// track has another rate, which a stream cannot take.
void SoundServerTest::selectionsFromQuietToLoud(const std::vector<SelectionRow>& rows)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    MonitorRecorder monitor;
    ASSERT_TRUE(waitFor([&] { return monitor.recording(); }, 5s)) << "parec records nothing";
    const std::string quiet = toneTrack(0.03, 44100, "quiet.flac");
    const std::string loud = toneTrack(0.8, 44100, "loud.flac");
    const std::string loud48k = toneTrack(0.8, 48000, "loud48k.flac");
    constexpr int kLoud = 8000;
    constexpr int kOld = 300; // above silence, below the loud tone's blocks
    // Generous for a loaded machine and the sanitized build; a stall of
    // kStall would push a wrongly placed track beyond it.
    constexpr auto kSoon = 1200ms;
    constexpr auto kStall = 2500ms;

    MediaPlayer player;
    for (const SelectionRow& row : rows) {
        SCOPED_TRACE(row.name);
        player.setFileName(quiet);
        player.Open();
        player.Play();
        ASSERT_TRUE(playedPast(player, 400));
        switch (row.before) {
        case BeforeSelection::Playing:
            break;
        case BeforeSelection::Paused:
            player.Pause();
            break;
        case BeforeSelection::Stopped:
            player.Stop();
            break;
        case BeforeSelection::AtEnd:
            ASSERT_TRUE(player.Seek(kTrackMs - 300));
            ASSERT_TRUE(waitFor([&] { return player.Mode() == Mode::Stopped; }, 5s));
            break;
        case BeforeSelection::PlayingAfterStall:
            server.freeze();
            std::this_thread::sleep_for(kStall);
            server.thaw();
            // Until the server has handed over its monitor's backlog, what
            // the monitor hears now was played earlier.
            ASSERT_TRUE(waitFor([&] { return monitor.keepsTime(300ms); }, 10s)) << "the monitor does not catch up";
            ASSERT_TRUE(waitFor([&] { return monitor.quietFor(kLoud, 200ms) && !monitor.quietFor(kOld, 100ms); }, 5s))
                << "the quiet track does not play on after the stall";
            break;
        }
        ASSERT_TRUE(waitFor([&] { return monitor.quietFor(kLoud, 200ms); }, 5s));

        const auto click = MonitorRecorder::Clock::now();
        player.setFileName(row.otherRate ? loud48k : loud);
        player.Open();
        player.Play();
        const std::optional<MonitorRecorder::Clock::time_point> heard = monitor.firstLouderAfter(kLoud, click, 5s);
        ASSERT_TRUE(heard.has_value()) << "the new track is not heard";
        EXPECT_LT(*heard - click, kSoon) << "heard after "
                                         << std::chrono::duration_cast<std::chrono::milliseconds>(*heard - click).count()
                                         << " ms";
        ASSERT_TRUE(playedPast(player, 700));
        EXPECT_EQ(player.Mode(), Mode::Playing);
        const std::vector<MonitorRecorder::Block> after = monitor.blocksFromFirstLouder(kLoud, click);
        ASSERT_GT(after.size(), 20u) << "the monitor fell behind";
        const auto old = std::find_if(after.begin(), after.end(),
                                      [&](const MonitorRecorder::Block& b) { return b.peak > kOld && b.peak < kLoud; });
        EXPECT_TRUE(old == after.end()) << "the old track is heard " << (old - after.begin()) * 10
                                        << " ms after the new one began (peak " << old->peak << ")";
    }
}

TEST_F(SoundServerTest, SelectionSoundsTheNewTrackSoonAndNothingOfTheOldAfterIt)
{
    selectionsFromQuietToLoud({
        {"playing", BeforeSelection::Playing, false},
        {"playing again", BeforeSelection::Playing, false},
        {"paused", BeforeSelection::Paused, false},
        {"stopped", BeforeSelection::Stopped, false},
        {"at the end", BeforeSelection::AtEnd, false},
        {"another rate", BeforeSelection::Playing, true},
        {"back to the first rate", BeforeSelection::Playing, false},
        {"playing once more", BeforeSelection::Playing, false},
    });
}

TEST_F(SoundServerTest, SelectionAfterAServerStallSoundsTheNewTrackSoonAndNothingOfTheOld)
{
    selectionsFromQuietToLoud({
        {"after the server stalled", BeforeSelection::PlayingAfterStall, false},
        {"after the server stalled again", BeforeSelection::PlayingAfterStall, false},
        {"playing once more", BeforeSelection::Playing, false},
    });
}

// The volume is the stream's own on the server: what the device sets, the
// mixer shows; what the mixer sets, the device reads and tells of.
TEST_F(SoundServerTest, VolumeIsTheStreamsOwnBothWays)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    MediaPlayer player;
    std::vector<double> told;
    QObject::connect(&player, &MediaPlayer::volumeChanged, &player, [&](double v) { told.push_back(v); });
    select(player);
    ASSERT_TRUE(waitFor([&] { return server.streams() == 1; }, 5s));
    ASSERT_TRUE(playedPast(player, 300));
    EXPECT_NEAR(player.Volume(), server.streamVolume().value_or(-1), 0.002);

    struct Case {
        double set;
        double shown; // by the mixer
    };
    for (const Case c : {Case{0.5, 0.5}, {0.23, 0.23}, {-0.4, 0.0}, {1.0, 1.0}}) {
        player.setVolume(c.set);
        EXPECT_TRUE(waitFor([&] { return std::abs(server.streamVolume().value_or(-1) - c.shown) < 0.002; }, 3s))
            << c.set << ": the mixer shows " << server.streamVolume().value_or(-1);
        EXPECT_NEAR(player.Volume(), c.shown, 0.002);
    }

    told.clear();
    ASSERT_TRUE(server.setStreamVolume(0.37));
    EXPECT_TRUE(waitFor([&] { return !told.empty() && std::abs(told.back() - 0.37) < 0.002; }, 3s))
        << "the mixer's change is told";
    EXPECT_NEAR(player.Volume(), 0.37, 0.002);
    EXPECT_EQ(player.Mode(), Mode::Playing);
}

} // namespace

int main(int argc, char** argv)
{
    PrivateSoundServer::pointClientsHere();
    ::testing::InitGoogleTest(&argc, argv);
    int qtArgc = 1;
    char name[] = "sound_server_tests";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    return RUN_ALL_TESTS();
}
