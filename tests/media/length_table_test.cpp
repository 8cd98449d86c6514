// When the device knows each format's length, and how exactly: at the open
// (from the header, or counted from the frames of a bare stream) or only once
// GStreamer learns it while the track plays. The truth each figure is held
// to is where the decoder's output really ends, found by decoding the file
// apart from the device.

#include "audio_fixtures.h"
#include "backend.h"
#include "launch_line.h"
#include "media_player.h"
#include "wait_for.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using namespace sollumo::test;
using namespace std::chrono_literals;

namespace {

GstPadProbeReturn noteBufferEnd(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer)) {
        auto* end = static_cast<GstClockTime*>(data);
        *end = std::max(*end, GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer));
    }
    return GST_PAD_PROBE_OK;
}

// Where the decoded audio of a file ends, in milliseconds: decoded as fast as
// it goes by the decoders the device chooses, the end of its last buffer. -1
// when it does not decode.
int decodedEndMs(const std::string& path)
{
    sollumo::media::ensureBackend();
    const std::string description = "filesrc name=in ! decodebin ! audioconvert ! fakesink name=out sync=false";
    GstClockTime end = 0;
    const bool decoded = runLaunchLine(description, [&](GstBin* bin) {
        g_object_set(elementNamed(bin, "in").get(), "location", path.c_str(), nullptr);
        std::unique_ptr<GstPad, GstUnref> pad(gst_element_get_static_pad(elementNamed(bin, "out").get(), "sink"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, noteBufferEnd, &end, nullptr);
    });
    return decoded ? int(end / GST_MSECOND) : -1;
}

enum class Known {
    AtOpen,       // Length() holds it when Open returns
    WhilePlaying, // 0 at the open, then GStreamer's figure from when it announces one
};

struct LengthCase {
    AudioKind kind;
    int lengthMs;   // what the fixture is made to hold
    Known known;
    int withinMs;   // of the decoded end: the length at the open, or the one learned
};

void PrintTo(const LengthCase& c, std::ostream* os)
{
    *os << infoOf(c.kind).name;
}

// Longer cases are checked at the open only.
constexpr int kPlayedThroughMs = 30000;

class LengthTable : public ::testing::TestWithParam<LengthCase> {};

// Plays each file to its end: the length is there when the case says and as
// exact as it says, it changes before the end only when it was not known at
// the open, and the end leaves Position() == Length() at the decoded end.
TEST_P(LengthTable, KnownWhenAndAsExactlyAsTheFormatAllows)
{
    const LengthCase& c = GetParam();
    const std::string file = AudioFixtures::shared().make(c.kind, c.lengthMs);
    ASSERT_FALSE(file.empty());
    const int decoded = decodedEndMs(file);
    ASSERT_GT(decoded, 0);

    MediaPlayer player;
    player.setFileName(file);
    player.Open();
    const int32_t atOpen = player.Length();
    if (c.lengthMs > kPlayedThroughMs) {
        // A song-sized file is not played through: what it adds is the size
        // at the open; the end's arithmetic is the short file's.
        std::cout << "[ length   ] " << infoOf(c.kind).name << ": decoded " << decoded << " ms, at open " << atOpen << '\n';
        ASSERT_EQ(c.known, Known::AtOpen);
        EXPECT_NEAR(atOpen, decoded, c.withinMs);
        return;
    }
    struct Learned {
        int32_t length;
        int32_t position; // where the track stood when it was announced
    };
    std::vector<Learned> learned;
    // Queued, as the window takes it: the device is asked after its call.
    QObject::connect(
        &player, &MediaPlayer::lengthChanged, &player,
        [&](int32_t length) {
            if (player.Mode() == Mode::Playing)
                learned.push_back({length, player.Position()});
        },
        Qt::QueuedConnection);
    player.Play();
    ASSERT_TRUE(waitFor([&] { return player.Mode() == Mode::Stopped; }, std::chrono::milliseconds(c.lengthMs) + 5s));
    const int32_t atEnd = player.Length();

    std::cout << "[ length   ] " << infoOf(c.kind).name << ": decoded " << decoded << " ms, at open " << atOpen;
    for (const Learned& l : learned)
        std::cout << ", learned " << l.length << " at " << l.position;
    std::cout << ", at end " << atEnd << '\n';

    if (c.known == Known::AtOpen) {
        EXPECT_NEAR(atOpen, decoded, c.withinMs);
        EXPECT_TRUE(learned.empty()) << "a length known at the open changed while playing";
    } else {
        EXPECT_EQ(atOpen, 0);
        ASSERT_FALSE(learned.empty()) << "GStreamer's figure never reached Length()";
        EXPECT_NEAR(learned.back().length, decoded, c.withinMs);
        EXPECT_LT(learned.front().position, c.lengthMs / 2) << "learned late";
    }
    EXPECT_EQ(player.Position(), atEnd);
    EXPECT_NEAR(atEnd, decoded, 30);
}

std::string caseName(const ::testing::TestParamInfo<LengthCase>& info)
{
    return std::string(infoOf(info.param.kind).name);
}

// Bare streams are counted to the sample; the frames of MP3 and AAC are 26
// and 23 ms long, which bounds how far an end that the audio output reports
// may lie from the decoder's. Lengths that containers state hold their
// encoders' delays.
INSTANTIATE_TEST_SUITE_P(All, LengthTable,
    ::testing::Values(LengthCase{AudioKind::Wav, 2300, Known::AtOpen, 1},
                      LengthCase{AudioKind::Mp3Cbr, 2300, Known::AtOpen, 1},
                      LengthCase{AudioKind::Mp3CbrInfo, 2300, Known::AtOpen, 1},
                      LengthCase{AudioKind::Mp3Vbri, 2300, Known::AtOpen, 1},
                      LengthCase{AudioKind::Mp3Vbr, 2300, Known::AtOpen, 1},
                      LengthCase{AudioKind::Mp3VbrXing, 2300, Known::AtOpen, 1},
                      LengthCase{AudioKind::Flac, 2300, Known::AtOpen, 1},
                      LengthCase{AudioKind::FlacNoTotal, 12000, Known::AtOpen, 1},
                      LengthCase{AudioKind::FlacNoTotalCut, 12000, Known::WhilePlaying, 200},
                      LengthCase{AudioKind::FlacNoTotalNoise, 240000, Known::AtOpen, 1},
                      LengthCase{AudioKind::OggVorbis, 2300, Known::AtOpen, 1},
                      LengthCase{AudioKind::OggOpus, 2300, Known::AtOpen, 1},
                      LengthCase{AudioKind::M4aAac, 2300, Known::AtOpen, 1},
                      LengthCase{AudioKind::Adts, 12000, Known::AtOpen, 1},
                      LengthCase{AudioKind::Wma, 2300, Known::AtOpen, 1},
                      LengthCase{AudioKind::Midi, 2300, Known::AtOpen, 1}),
    caseName);

} // namespace

namespace {

// Tags around a bare stream neither count as audio nor hide its end, and junk
// between ADTS frames is skipped: the length at the open stays the stream's.
TEST(TaggedBareStreams, TagsAndJunkDoNotChangeTheCountedLength)
{
    const std::string adts = readAll(AudioFixtures::shared().make(AudioKind::Adts, 2300));
    const std::string flac = readAll(AudioFixtures::shared().make(AudioKind::FlacNoTotal, 2300));
    // A cut at a frame's sync word well inside: should that lie inside a
    // frame's data, the frame it cuts is lost, hence the tolerance below.
    const size_t cut = adts.find("\xFF\xF1", adts.size() / 2);
    ASSERT_NE(cut, std::string::npos);
    const std::string junk(700, '\x5A');
    const std::string tag = AudioFixtures::id3v2Tag(2000);
    const std::string tail = AudioFixtures::id3v1Tag();
    struct Variant {
        const char* name;
        std::string bytes;
        AudioKind plain;
        int withinMs;
    };
    const Variant variants[] = {
        {"tags.aac", tag + adts + tail, AudioKind::Adts, 0},
        {"junk.aac", adts.substr(0, cut) + junk + adts.substr(cut), AudioKind::Adts, 25},
        {"tags.flac", tag + flac + tail, AudioKind::FlacNoTotal, 0},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        MediaPlayer plain;
        plain.setFileName(AudioFixtures::shared().make(v.plain, 2300));
        plain.Open();
        MediaPlayer player;
        player.setFileName(AudioFixtures::shared().write(v.name, v.bytes));
        player.Open();
        EXPECT_NEAR(player.Length(), plain.Length(), v.withinMs);
        EXPECT_GT(player.Length(), 2000);
    }
}

} // namespace
