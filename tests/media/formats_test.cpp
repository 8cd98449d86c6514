// Every format opens, reports its true length at once, plays to its end and
// stands there with Position() == Length().

#include "audio_fixtures.h"
#include "media_player.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <cstdlib>

using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using namespace sollumo::test;
using namespace std::chrono_literals;

namespace {

AudioFixtures& fixtures()
{
    static AudioFixtures f;
    return f;
}

struct FormatCase {
    AudioKind kind;
    int lengthMs;    // what the fixture holds
    int toleranceMs; // encoder delay and frame rounding
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, OpenReportsTrueLengthAndEndsThere)
{
    const auto& c = GetParam();
    const std::string file = fixtures().make(c.kind, c.lengthMs);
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
