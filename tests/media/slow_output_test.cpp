// An output that is slow but healthy: its change to PAUSED (and back there
// from PLAYING) completes, half as long again as a call's limit after it
// began. Such a change is under way, not lost: the device keeps its pipeline
// and its output, Open waits for the file to be ready, and the track plays
// once the change has completed.
//
// The output is a sink of this test's own, registered with GStreamer, whose
// preroll takes that long; the device's probe is told to answer it, as it
// would answer a server's sink, which is what the sink stands for here.

#include "audio_fixtures.h"
#include "audio_output.h"
#include "backend.h"
#include "media_player.h"
#include "wait_for.h"

#include <QElapsedTimer>

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <atomic>

#include <gtest/gtest.h>

using sollumo::media::AudioOutput;
using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using namespace sollumo::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSlowSink = "sollumoslowsink";
constexpr int kPrerollMs = MediaPlayer::kStateTimeoutMs * 3 / 2;

std::atomic<int> sinksMade{0};
std::atomic<int> prerolls{0};
std::atomic<int> renders{0};

GstFlowReturn slowPreroll(GstBaseSink*, GstBuffer*)
{
    g_usleep(gulong(kPrerollMs) * 1000);
    ++prerolls;
    return GST_FLOW_OK;
}

GstFlowReturn render(GstBaseSink*, GstBuffer*)
{
    ++renders;
    return GST_FLOW_OK;
}

void slowSinkClassInit(gpointer klass, gpointer)
{
    auto* element = static_cast<GstElementClass*>(klass);
    gst_element_class_set_static_metadata(element, "Slow sink", "Sink/Audio", "Prerolls slowly, then plays in time",
                                          "Sollumo tests");
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, gst_caps_from_string("audio/x-raw")));
    auto* sink = static_cast<GstBaseSinkClass*>(klass);
    sink->preroll = slowPreroll;
    sink->render = render;
}

void slowSinkInit(GTypeInstance*, gpointer)
{
    ++sinksMade;
}

void registerSlowSink()
{
    sollumo::media::ensureBackend();
    static const GType type = g_type_register_static_simple(
        GST_TYPE_BASE_SINK, "SollumoSlowSink", sizeof(GstBaseSinkClass), slowSinkClassInit, sizeof(GstBaseSink),
        slowSinkInit, GTypeFlags(0));
    ASSERT_TRUE(gst_element_register(nullptr, kSlowSink, GST_RANK_NONE, type));
}

TEST(SlowOutput, ChangeSlowerThanTheCallLimitIsUnderWayNotLost)
{
    registerSlowSink();
    AudioOutput::answerProbesWith(kSlowSink);
    const std::string track = AudioFixtures::shared().make(AudioKind::OggVorbis, 20300);
    ASSERT_FALSE(track.empty());

    MediaPlayer player;
    player.setFileName(track);
    QElapsedTimer opening;
    opening.start();
    ASSERT_NO_THROW(player.Open());
    EXPECT_GE(opening.elapsed(), kPrerollMs - 50) << "Open returned before the file was ready";
    EXPECT_EQ(prerolls, 1);
    player.Play();
    EXPECT_EQ(player.Error(), 0);
    EXPECT_EQ(player.Mode(), Mode::Playing);
    EXPECT_TRUE(waitFor([&] { return player.Position() > 300; }, 10s)) << "the track does not play";
    EXPECT_GT(renders, 0) << "the track plays elsewhere";

    // Stop prerolls again, as slowly; the call returns at its limit with the
    // change under way, and Play goes on once it has completed.
    player.Stop();
    EXPECT_EQ(player.Error(), 0);
    EXPECT_EQ(player.Mode(), Mode::Stopped);
    EXPECT_TRUE(waitFor([&] { return prerolls == 2; }, 10s));
    const int32_t stoppedAt = player.Position();
    player.Play();
    EXPECT_EQ(player.Error(), 0);
    EXPECT_TRUE(waitFor([&] { return player.Position() > stoppedAt + 300; }, 10s)) << "Play after Stop is still";

    // One sink all along: no pipeline was dropped, no output chosen again.
    EXPECT_EQ(sinksMade, 1);
    const int rendered = renders;
    EXPECT_TRUE(waitFor([&] { return renders > rendered; }, 10s)) << "the track plays elsewhere";
    AudioOutput::answerProbesWith({});
}

} // namespace
