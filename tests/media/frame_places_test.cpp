// Where a time lies in bare MPEG audio: the frame the header walk finds for a
// time is the frame GStreamer's own parser puts out at that time, at the same
// offset of the stream it reads, in streams with tags around them, an info
// frame, a VBRI frame, junk between frames and a varying bit rate; asked out
// of order, so that walks from the places kept by earlier ones are checked
// too. A stream GStreamer trims for gapless playback has no places.

#include "audio_fixtures.h"
#include "gst_handles.h"
#include "mpeg_audio_places.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

using sollumo::media::FramePlace;
using sollumo::media::MpegAudioPlaces;
using namespace sollumo::test;

namespace {

struct ParsedFrame {
    uint64_t offset = 0;
    int64_t ptsNs = 0;
    int64_t durationNs = 0;
};

void onHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data)
{
    // An info frame comes out with no duration: it holds no sound.
    if (GST_BUFFER_DURATION(buffer) > 0)
        static_cast<std::vector<ParsedFrame>*>(data)->push_back(
            {GST_BUFFER_OFFSET(buffer), int64_t(GST_BUFFER_PTS(buffer)), int64_t(GST_BUFFER_DURATION(buffer))});
}

// Every frame the parser GStreamer plugs for the file puts out, read from the
// start to the end as playback reads it.
std::vector<ParsedFrame> parsedFrames(const std::string& path)
{
    std::vector<ParsedFrame> frames;
    namespace gsth = sollumo::media::gsth;
    const gsth::Element pipeline = gsth::sinkFloating(
        gst_parse_launch("filesrc name=src ! parsebin ! fakesink name=sink signal-handoffs=true sync=false", nullptr));
    EXPECT_TRUE(pipeline);
    if (!pipeline)
        return frames;
    const gsth::Element src{gst_bin_get_by_name(GST_BIN(pipeline.get()), "src")};
    const gsth::Element sink{gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink")};
    g_object_set(src.get(), "location", path.c_str(), nullptr);
    g_signal_connect(sink.get(), "handoff", G_CALLBACK(onHandoff), &frames);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const gsth::Bus bus{gst_element_get_bus(pipeline.get())};
    const gsth::Message end{gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND,
                                                       GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))};
    EXPECT_TRUE(end && GST_MESSAGE_TYPE(end.get()) == GST_MESSAGE_EOS) << path;
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return frames;
}

struct Stream {
    const char* name;
    std::string path;
    std::vector<int64_t> targetsMs; // asked in this order
};

std::vector<Stream> streams()
{
    AudioFixtures& f = AudioFixtures::shared();
    const std::string cbr = readAll(f.make(AudioKind::Mp3Cbr, 20000));
    // Junk where a frame starts, a third of the way in.
    const size_t cut = cbr.find("\xFF\xFB", cbr.size() / 3);
    EXPECT_NE(cut, std::string::npos);
    const std::string junk = cbr.substr(0, cut) + std::string(333, '\x5A') + cbr.substr(cut);
    return {
        {"bare CBR", f.make(AudioKind::Mp3Cbr, 20000), {19000, 7777, 3, 12345}},
        {"ten minutes, a CBR piece repeated", f.repeated(f.make(AudioKind::Mp3Cbr, 20000), 30, "ten minutes.mp3"),
         {560000, 61000, 300017, 599000}},
        {"info frame", f.make(AudioKind::Mp3CbrInfo, 20000), {7777, 15001}},
        {"VBRI frame", f.make(AudioKind::Mp3Vbri, 20000), {7777}},
        {"varying bit rate", f.make(AudioKind::Mp3Vbr, 20000), {16000, 2000, 9999}},
        {"tags", f.write("tags around.mp3", AudioFixtures::id3v2Tag(2000) + cbr + AudioFixtures::id3v1Tag()),
         {7777, 18000}},
        {"junk", f.write("junk inside.mp3", junk), {15555, 4000}},
    };
}

TEST(FramePlaces, AreWhereGStreamersParserPutsTheFrameOfThatTime)
{
    for (const Stream& s : streams()) {
        SCOPED_TRACE(s.name);
        const std::vector<ParsedFrame> frames = parsedFrames(s.path);
        ASSERT_GT(frames.size(), 100u);
        MpegAudioPlaces places(s.path);
        for (const int64_t targetMs : s.targetsMs) {
            SCOPED_TRACE(targetMs);
            const std::optional<FramePlace> place = places.frameHolding(targetMs, {});
            ASSERT_TRUE(place);
            const ParsedFrame* nearest = &frames.front();
            for (const ParsedFrame& frame : frames)
                if (std::llabs(frame.ptsNs - place->timeNs) < std::llabs(nearest->ptsNs - place->timeNs))
                    nearest = &frame;
            EXPECT_EQ(place->offset, int64_t(nearest->offset));
            // The parser adds up each frame's duration rounded down to the
            // nanosecond; the place counts samples.
            EXPECT_NEAR(double(place->timeNs), double(nearest->ptsNs), 100'000);
            const int64_t targetNs = targetMs * 1'000'000;
            EXPECT_LE(place->timeNs, targetNs);
            EXPECT_GT(place->timeNs + nearest->durationNs, targetNs);
        }
    }
}

TEST(FramePlaces, NoneBeyondTheEndNorInAStreamTrimmedForGaplessPlayback)
{
    AudioFixtures& f = AudioFixtures::shared();
    MpegAudioPlaces cbr(f.make(AudioKind::Mp3Cbr, 20000));
    EXPECT_FALSE(cbr.frameHolding(21000, {}));
    EXPECT_TRUE(cbr.frameHolding(19000, {})) << "a walk that found the end still serves";

    // The info frame holds the Xing fields (flags 7: frame count, byte count,
    // table of contents) and four bytes after them, where an encoder's tag
    // begins.
    std::string bytes = readAll(f.make(AudioKind::Mp3CbrInfo, 20000));
    ASSERT_EQ(bytes.substr(36, 4), "Xing");
    bytes.replace(36 + 8 + 4 + 4 + 100, 4, "LAME");
    MpegAudioPlaces tagged(f.write("encoder tag.mp3", bytes));
    EXPECT_FALSE(tagged.frameHolding(7777, {}));

    MpegAudioPlaces wav(f.make(AudioKind::Wav, 2000));
    EXPECT_FALSE(wav.frameHolding(1000, {}));
}

} // namespace
