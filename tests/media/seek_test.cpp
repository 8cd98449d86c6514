// Seeking on the real back end: in each mode the device keeps its mode and
// stands exactly at the target; every seek is told once (seeked); formats
// seek to the millisecond.

#include "audio_fixtures.h"
#include "exceptions.h"
#include "media_player.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <vector>

using sollumo::EMCIDeviceError;
using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using namespace sollumo::test;
using namespace std::chrono_literals;

namespace {

// Not whole seconds, so a position that snaps to a second or to the end shows.
constexpr int kTrackMs = 2300;
constexpr int kTarget = 1217;

enum class State { Playing, Paused, Stopped, AtEnd };

struct Row {
    State state;
    Mode mode; // afterwards, and after the seek
};

const Row kRows[] = {
    {State::Playing, Mode::Playing},
    {State::Paused, Mode::Paused},
    {State::Stopped, Mode::Stopped},
    {State::AtEnd, Mode::Stopped},
};

const char* name(State s)
{
    constexpr const char* names[] = {"Playing", "Paused", "Stopped", "AtEnd"};
    return names[int(s)];
}

void reach(MediaPlayer& p, State state)
{
    p.setFileName(AudioFixtures::shared().make(AudioKind::Wav, kTrackMs));
    p.Open();
    p.Play();
    ASSERT_TRUE(waitFor([&] { return p.Position() >= 300; }, 3s));
    if (state == State::Paused) {
        p.Pause();
    } else if (state == State::Stopped) {
        p.Stop();
    } else if (state == State::AtEnd) {
        ASSERT_TRUE(waitFor([&] { return p.Mode() == Mode::Stopped; }, 5s));
    }
}

class SeekTable : public ::testing::TestWithParam<Row> {};

// Playing goes on from the target; paused and stopped stay there, and Play
// (or the Pause toggle) starts from there; an ended track is no longer at
// its end, so Play starts at the target, not from the start.
TEST_P(SeekTable, StandsAtTheTargetInTheSameMode)
{
    const Row& row = GetParam();
    MediaPlayer p;
    ASSERT_NO_FATAL_FAILURE(reach(p, row.state));
    std::vector<int32_t> told;
    QObject::connect(&p, &MediaPlayer::seeked, &p, [&](int32_t ms) { told.push_back(ms); });
    std::vector<Mode> modes;
    QObject::connect(&p, &MediaPlayer::modeChanged, &p, [&](Mode m) { modes.push_back(m); });

    ASSERT_TRUE(p.Seek(kTarget));
    EXPECT_EQ(told, std::vector<int32_t>{kTarget});
    EXPECT_EQ(p.Mode(), row.mode);
    EXPECT_TRUE(modes.empty()) << "a seek changes no mode";
    EXPECT_EQ(p.Error(), 0);
    if (row.mode == Mode::Playing) {
        const int32_t at = p.Position();
        EXPECT_GE(at, kTarget);
        EXPECT_LT(at, kTarget + 200);
        EXPECT_TRUE(waitFor([&] { return p.Position() >= kTarget + 300; }, 2s)) << "goes on playing";
        return;
    }
    EXPECT_EQ(p.Position(), kTarget);
    EXPECT_FALSE(waitFor([&] { return p.Position() != kTarget; }, 300ms)) << "stays there";

    p.Play();
    EXPECT_EQ(p.Mode(), Mode::Playing);
    const int32_t started = p.Position();
    EXPECT_GE(started, kTarget);
    EXPECT_LT(started, kTarget + 200);
    EXPECT_EQ(told.size(), 1u) << "Play from a seeked place is no seek";
}

INSTANTIATE_TEST_SUITE_P(All, SeekTable, ::testing::ValuesIn(kRows),
                         [](const auto& param) { return std::string(name(param.param.state)); });

// Each format stands exactly at the target, held within the track.
TEST(Seek, EveryFormatStandsExactlyAtTheTarget)
{
    for (const AudioKind kind : {AudioKind::Wav, AudioKind::Mp3Cbr, AudioKind::Flac, AudioKind::M4aAac,
                                 AudioKind::OggVorbis}) {
        SCOPED_TRACE(std::string(infoOf(kind).name));
        MediaPlayer p;
        p.setFileName(AudioFixtures::shared().make(kind, 4300));
        p.Open();
        const int32_t length = p.Length();
        ASSERT_GT(length, 4000);
        for (const int32_t target : {2789, 17, length - 211}) {
            ASSERT_TRUE(p.Seek(target));
            EXPECT_EQ(p.Position(), target);
        }
        ASSERT_TRUE(p.Seek(length + 5000));
        EXPECT_EQ(p.Position(), length) << "past the end: the end";
        ASSERT_TRUE(p.Seek(-5));
        EXPECT_EQ(p.Position(), 0);
    }
}

// An hour of bare MPEG audio has no table of contents: the place of a time
// far in is found by walking the frames. The device stands exactly at each
// target, forth and back, and goes on playing from the last.
TEST(Seek, FarIntoAnHourOfBareMpegAudioStandsExactlyAtTheTarget)
{
    AudioFixtures& f = AudioFixtures::shared();
    MediaPlayer p;
    p.setFileName(f.repeated(f.make(AudioKind::Mp3Cbr, 20000), 180, "an hour.mp3"));
    p.Open();
    ASSERT_GT(p.Length(), 3'550'000);
    p.Play();
    p.Pause();
    for (const int32_t target : {3'300'123, 1'234'567, 3'299'001, 3'541'017}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(p.Seek(target));
        EXPECT_EQ(p.Position(), target);
        EXPECT_EQ(p.Mode(), Mode::Paused);
    }
    p.Pause();
    EXPECT_EQ(p.Mode(), Mode::Playing);
    EXPECT_TRUE(waitFor([&] { return p.Position() >= 3'541'317; }, 5s));
    EXPECT_LT(p.Position(), 3'546'000);
}

TEST(Seek, AtTheEndOfTheTrackPlayStartsItAgainAndTellsOfIt)
{
    MediaPlayer p;
    p.setFileName(AudioFixtures::shared().make(AudioKind::Wav, kTrackMs));
    p.Open();
    std::vector<int32_t> told;
    QObject::connect(&p, &MediaPlayer::seeked, &p, [&](int32_t ms) { told.push_back(ms); });
    ASSERT_TRUE(p.Seek(p.Length()));
    EXPECT_EQ(p.Position(), p.Length());
    p.Play();
    EXPECT_LT(p.Position(), 200);
    EXPECT_EQ(told, (std::vector<int32_t>{kTrackMs, 0}));
}

TEST(Seek, NeedsADevice)
{
    MediaPlayer p;
    try {
        p.Seek(1000);
        ADD_FAILURE() << "no exception";
    } catch (const EMCIDeviceError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No MCI device open"));
    }
}

} // namespace
