// Every format opens, reports its true length at once, plays to its end and
// stands there with Position() == Length().

#include "audio_fixtures.h"
#include "media_player.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using namespace sollumo::test;
using namespace std::chrono_literals;

namespace {

struct FormatCase {
    AudioKind kind;
    int lengthMs;    // what the fixture holds
    int toleranceMs; // encoder delay and frame rounding
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << infoOf(c.kind).name << ", " << c.lengthMs << " ms";
}

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, OpenReportsTrueLengthAndEndsThere)
{
    const auto& c = GetParam();
    const std::string file = AudioFixtures::shared().make(c.kind, c.lengthMs);
    ASSERT_FALSE(file.empty());
    MediaPlayer player;
    player.setFileName(file);
    player.Open();
    EXPECT_TRUE(player.isOpen());
    EXPECT_EQ(player.Mode(), Mode::Stopped);
    EXPECT_EQ(player.Position(), 0);
    const int32_t length = player.Length();
    EXPECT_NEAR(length, c.lengthMs, c.toleranceMs);

    player.Play();
    ASSERT_TRUE(waitFor([&] { return player.Mode() == Mode::Stopped; }, std::chrono::milliseconds(c.lengthMs) + 5s));
    EXPECT_EQ(player.Position(), player.Length());
    EXPECT_NEAR(player.Length(), length, c.toleranceMs);
}

std::string caseName(const ::testing::TestParamInfo<FormatCase>& info)
{
    return std::string(infoOf(info.param.kind).name);
}

INSTANTIATE_TEST_SUITE_P(All, Formats,
    ::testing::Values(FormatCase{AudioKind::Wav, 1000, 1},
                      FormatCase{AudioKind::Mp3Cbr, 1000, 100},
                      FormatCase{AudioKind::Mp3Vbr, 2000, 100},
                      FormatCase{AudioKind::Mp3VbrXing, 2000, 100},
                      FormatCase{AudioKind::Flac, 1000, 1},
                      FormatCase{AudioKind::OggVorbis, 1000, 10},
                      FormatCase{AudioKind::OggOpus, 1000, 30},
                      FormatCase{AudioKind::M4aAac, 1000, 60},
                      FormatCase{AudioKind::Wma, 1000, 100},
                      FormatCase{AudioKind::Midi, 1000, 100},
                      FormatCase{AudioKind::WavZeroLength, 0, 0}),
    caseName);

} // namespace

namespace {

// One device opens one file after another on the same pipeline: each open
// reports its own length, whatever the file before it was.
TEST(FormatsInTurn, OneDeviceOpensEveryFormatInTurn)
{
    MediaPlayer player;
    const std::pair<AudioKind, int> turns[] = {
        {AudioKind::Mp3Vbr, 2000}, {AudioKind::Wav, 1000},     {AudioKind::Mp3Cbr, 1000},
        {AudioKind::Flac, 1000},   {AudioKind::Mp3Vbr, 2000},  {AudioKind::M4aAac, 1000},
        {AudioKind::Midi, 1000},   {AudioKind::OggOpus, 1000}, {AudioKind::Wma, 1000},
    };
    for (const auto& [kind, lengthMs] : turns) {
        SCOPED_TRACE(std::string(infoOf(kind).name));
        player.setFileName(AudioFixtures::shared().make(kind, lengthMs));
        player.Open();
        EXPECT_NEAR(player.Length(), lengthMs, 100);
        player.Play();
        ASSERT_TRUE(waitFor([&] { return player.Position() > 50; }, 3s));
    }
}

} // namespace

namespace {

// Tags around the frames neither count as audio nor stop the count, and
// junk between frames is skipped.
TEST(TaggedMp3, TagsAndJunkDoNotChangeTheLength)
{
    const std::string frames = readAll(AudioFixtures::shared().make(AudioKind::Mp3Vbr, 2000));
    // Cut the stream at a sync word well inside; should that lie inside a
    // frame's data, the frame it cuts is lost, hence the tolerance below.
    const size_t cut = frames.find("\xFF\xFB", frames.size() / 2);
    ASSERT_NE(cut, std::string::npos);
    const std::string junk(700, '\x5A');
    MediaPlayer plain;
    plain.setFileName(AudioFixtures::shared().make(AudioKind::Mp3Vbr, 2000));
    plain.Open();
    const std::pair<const char*, std::string> variants[] = {
        {"tags.mp3", AudioFixtures::id3v2Tag(2000) + frames + AudioFixtures::id3v1Tag()},
        {"junk.mp3", frames.substr(0, cut) + junk + frames.substr(cut)},
    };
    for (const auto& [name, bytes] : variants) {
        SCOPED_TRACE(name);
        MediaPlayer player;
        player.setFileName(AudioFixtures::shared().write(name, bytes));
        player.Open();
        EXPECT_NEAR(player.Length(), plain.Length(), 60);
    }
}

// The end of the media reaches the window through modeChanged even when
// nobody asks the device anything.
TEST(EndOfMedia, SignalledWithoutPolling)
{
    MediaPlayer player;
    std::optional<Mode> signalled;
    QObject::connect(&player, &MediaPlayer::modeChanged, &player, [&](Mode m) { signalled = m; });
    player.setFileName(AudioFixtures::shared().make(AudioKind::Flac, 300));
    player.Open();
    player.Play();
    ASSERT_EQ(signalled, Mode::Playing);
    EXPECT_TRUE(waitFor([&] { return signalled == Mode::Stopped; }, 3s));
    EXPECT_EQ(player.Position(), player.Length());
}

} // namespace
