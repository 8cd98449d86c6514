// The device's states and what each event leads to, run against the real back
// end: one row per (state, event), each on a fresh device.
//
//   state \ event  | open ok + Play | open fails | Play | Pause | Stop | end of media
//   no device      | playing, start | no device  | "No MCI device open" (x3)  | -
//   playing        | new track from its start | no device | playing on | paused | stopped | stopped at end
//   paused         | as playing     | no device  | playing on from there | (same) | stopped | -
//   stopped        | as playing     | no device  | playing on from there | nothing | stopped | -
//   at the end     | as playing     | no device  | playing from the start | nothing | nothing | -

#include "audio_fixtures.h"
#include "exceptions.h"
#include "media_player.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <optional>

using sollumo::EMCIDeviceError;
using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using namespace sollumo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kTrackMs = 1500;

enum class State { NoDevice, Playing, Paused, Stopped, AtEnd };
enum class Event { OpenOk, OpenFails, Play, Pause, Stop, EndOfMedia };
// Where the position stands after the event, against where it stood before.
enum class Where { None, FromStart, Kept, AtEnd };

struct Row {
    State state;
    Event event;
    Mode mode;            // afterwards
    Where where;
    const char* raises;   // nullptr: nothing
};

const char* kNoDevice = "No MCI device open";

const Row kTable[] = {
    {State::NoDevice, Event::OpenOk, Mode::Playing, Where::FromStart, nullptr},
    {State::NoDevice, Event::OpenFails, Mode::NotReady, Where::None, "Resource not found."},
    {State::NoDevice, Event::Play, Mode::NotReady, Where::None, kNoDevice},
    {State::NoDevice, Event::Pause, Mode::NotReady, Where::None, kNoDevice},
    {State::NoDevice, Event::Stop, Mode::NotReady, Where::None, kNoDevice},

    {State::Playing, Event::OpenOk, Mode::Playing, Where::FromStart, nullptr},
    {State::Playing, Event::OpenFails, Mode::NotReady, Where::None, "Resource not found."},
    {State::Playing, Event::Play, Mode::Playing, Where::Kept, nullptr},
    {State::Playing, Event::Pause, Mode::Paused, Where::Kept, nullptr},
    {State::Playing, Event::Stop, Mode::Stopped, Where::Kept, nullptr},
    {State::Playing, Event::EndOfMedia, Mode::Stopped, Where::AtEnd, nullptr},

    {State::Paused, Event::OpenOk, Mode::Playing, Where::FromStart, nullptr},
    {State::Paused, Event::OpenFails, Mode::NotReady, Where::None, "Resource not found."},
    {State::Paused, Event::Play, Mode::Playing, Where::Kept, nullptr},
    {State::Paused, Event::Pause, Mode::Playing, Where::Kept, nullptr},
    {State::Paused, Event::Stop, Mode::Stopped, Where::Kept, nullptr},

    {State::Stopped, Event::OpenOk, Mode::Playing, Where::FromStart, nullptr},
    {State::Stopped, Event::OpenFails, Mode::NotReady, Where::None, "Resource not found."},
    {State::Stopped, Event::Play, Mode::Playing, Where::Kept, nullptr},
    {State::Stopped, Event::Pause, Mode::Stopped, Where::Kept, nullptr},
    {State::Stopped, Event::Stop, Mode::Stopped, Where::Kept, nullptr},

    {State::AtEnd, Event::OpenOk, Mode::Playing, Where::FromStart, nullptr},
    {State::AtEnd, Event::Play, Mode::Playing, Where::FromStart, nullptr},
    {State::AtEnd, Event::Pause, Mode::Stopped, Where::AtEnd, nullptr},
    {State::AtEnd, Event::Stop, Mode::Stopped, Where::AtEnd, nullptr},
};

const char* name(State s)
{
    constexpr const char* names[] = {"NoDevice", "Playing", "Paused", "Stopped", "AtEnd"};
    return names[int(s)];
}

const char* name(Event e)
{
    constexpr const char* names[] = {"OpenOk", "OpenFails", "Play", "Pause", "Stop", "EndOfMedia"};
    return names[int(e)];
}

bool playedFor(MediaPlayer& p, int ms)
{
    return waitFor([&] { return p.Position() >= ms; }, 3s);
}

void reach(MediaPlayer& p, State state)
{
    if (state == State::NoDevice)
        return;
    p.setFileName(AudioFixtures::shared().make(AudioKind::Wav, kTrackMs));
    p.Open();
    p.Play();
    ASSERT_TRUE(playedFor(p, 300));
    switch (state) {
    case State::Paused: p.Pause(); break;
    case State::Stopped: p.Stop(); break;
    case State::AtEnd:
        ASSERT_TRUE(waitFor([&] { return p.Mode() == Mode::Stopped; }, 5s));
        break;
    default: break;
    }
}

void fire(MediaPlayer& p, Event event)
{
    switch (event) {
    case Event::OpenOk:
        p.setFileName(AudioFixtures::shared().make(AudioKind::OggVorbis, kTrackMs));
        p.Open();
        p.Play();
        break;
    case Event::OpenFails:
        p.setFileName(AudioFixtures::shared().path("no such track.mp3"));
        p.Open();
        break;
    case Event::Play: p.Play(); break;
    case Event::Pause: p.Pause(); break;
    case Event::Stop: p.Stop(); break;
    case Event::EndOfMedia:
        ASSERT_TRUE(waitFor([&] { return p.Mode() != Mode::Playing; }, 5s));
        break;
    }
}

// Keeps the test names readable in CTest.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << name(row.state) << " x " << name(row.event);
}

class TransportTable : public ::testing::TestWithParam<Row> {};

TEST_P(TransportTable, EventLeadsToState)
{
    const Row& row = GetParam();
    MediaPlayer player;
    std::optional<Mode> signalled;
    QObject::connect(&player, &MediaPlayer::modeChanged, &player, [&](Mode m) { signalled = m; });
    ASSERT_NO_FATAL_FAILURE(reach(player, row.state));
    const int32_t before = player.Position();

    std::optional<std::string> raised;
    try {
        fire(player, row.event);
    } catch (const EMCIDeviceError& e) {
        raised = e.message().toStdString();
    }
    EXPECT_EQ(raised, row.raises ? std::optional<std::string>(row.raises) : std::nullopt);
    EXPECT_EQ(player.Mode(), row.mode);
    if (row.mode != Mode::NotReady || signalled) {
        EXPECT_EQ(signalled, row.mode) << "the last modeChanged must tell the mode";
    }

    const int32_t after = player.Position();
    switch (row.where) {
    case Where::None:
        EXPECT_EQ(after, 0);
        break;
    case Where::FromStart:
        EXPECT_LT(after, 200);
        break;
    case Where::Kept:
        EXPECT_NEAR(after, before, 100);
        EXPECT_GT(after, 200);
        break;
    case Where::AtEnd:
        EXPECT_EQ(after, player.Length());
        break;
    }

    // Playing moves the position in real time; every other mode holds it.
    if (row.mode == Mode::Playing) {
        EXPECT_TRUE(waitFor([&] { return player.Position() >= after + 200; }, 2s));
    } else if (row.mode != Mode::NotReady) {
        EXPECT_FALSE(waitFor([&] { return player.Position() != after; }, 300ms));
    }
}

INSTANTIATE_TEST_SUITE_P(All, TransportTable, ::testing::ValuesIn(kTable), [](const auto& param) {
    return std::string(name(param.param.state)) + "_" + name(param.param.event);
});

// Pause, Pause resumes where it paused; Stop, Play goes on from where it stopped;
// at the end, Play starts again from the start and runs to the end once more.
TEST(Transport, SequencesGoOnFromWhereTheyLeft)
{
    MediaPlayer p;
    p.setFileName(AudioFixtures::shared().make(AudioKind::Mp3Cbr, 1000));
    p.Open();
    p.Play();
    ASSERT_TRUE(playedFor(p, 200));
    p.Pause();
    const int32_t paused = p.Position();
    p.Pause();
    EXPECT_EQ(p.Mode(), Mode::Playing);
    EXPECT_NEAR(p.Position(), paused, 60);
    ASSERT_TRUE(playedFor(p, paused + 100));
    p.Stop();
    const int32_t stopped = p.Position();
    p.Play();
    EXPECT_NEAR(p.Position(), stopped, 60);
    ASSERT_TRUE(waitFor([&] { return p.Mode() == Mode::Stopped; }, 3s));
    EXPECT_EQ(p.Position(), p.Length());
    p.Play();
    EXPECT_LT(p.Position(), 100);
    ASSERT_TRUE(waitFor([&] { return p.Mode() == Mode::Stopped; }, 3s));
    EXPECT_EQ(p.Position(), p.Length());
}

} // namespace
