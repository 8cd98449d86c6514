#include "kept_output.h"

#include "gst_handles.h"

#include <gst/audio/audio.h>

#include <algorithm>

namespace sollumo::media {
namespace {

// How far the stream's time may stand from what its server has read of it
// (beyond the read index's rounding up) for the stream to be kept.
constexpr GstClockTimeDiff kStreamTimeSlack = 30 * GST_MSECOND;

// The stream's time (the server's, as libpulse reckons it) against what the
// server has read of the stream (kept_output.h). True for an output with no
// stream to judge, as a sink that is no GstAudioBaseSink.
bool streamTimeAgrees(GstElement* output)
{
    if (!GST_IS_AUDIO_BASE_SINK(output))
        return true;
    auto* sink = GST_AUDIO_BASE_SINK(output);
    GST_OBJECT_LOCK(sink);
    const gsth::Object<GstAudioRingBuffer> ring{
        sink->ringbuffer ? GST_AUDIO_RING_BUFFER(gst_object_ref(sink->ringbuffer)) : nullptr};
    GST_OBJECT_UNLOCK(sink);
    if (!ring || !gst_audio_ring_buffer_is_acquired(ring.get()) || !sink->provided_clock)
        return true;
    // The ring buffer's layout: its rate, frame size and segment size.
    const GstAudioRingBufferSpec& layout = ring->spec;
    const gint rate = GST_AUDIO_INFO_RATE(&layout.info);
    const gint bpf = GST_AUDIO_INFO_BPF(&layout.info);
    if (rate <= 0 || bpf <= 0 || layout.segsize < bpf)
        return false;
    const auto toTime = [&](gint64 segments) {
        return GstClockTimeDiff(gst_util_uint64_scale(guint64(std::max<gint64>(segments, 0)) * guint64(layout.segsize / bpf),
                                                      GST_SECOND, guint64(rate)));
    };
    // A pulsesink's ring buffer counts the segments its server has read.
    const GstClockTimeDiff read = toTime(gint64(g_atomic_int_get(&ring->segdone)) - ring->segbase);
    const GstClockTime time = gst_audio_clock_get_time(GST_AUDIO_CLOCK(sink->provided_clock));
    if (!GST_CLOCK_TIME_IS_VALID(time))
        return false;
    const GstClockTimeDiff ahead = GstClockTimeDiff(time) - read;
    return ahead <= kStreamTimeSlack && ahead >= -toTime(1) - kStreamTimeSlack;
}

} // namespace

GstElement* outputBin(GstElement* output)
{
    GstElement* bin = gst_bin_new("output");
    gst_bin_add(GST_BIN(bin), output);
    const gsth::Object<GstPad> pad{gst_element_get_static_pad(output, "sink")};
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad.get()));
    return bin;
}

GstStateChangeReturn readyKeepingStream(GstElement* playbin, GstElement* output)
{
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(output, &state, nullptr, 0);
    if (state < GST_STATE_READY)
        return gst_element_set_state(playbin, GST_STATE_READY);

    gst_element_set_locked_state(output, TRUE);
    const gsth::Object<GstPad> pad{gst_element_get_static_pad(output, "sink")};
    const bool keepStream = state >= GST_STATE_PAUSED;
    if (keepStream)
        gst_pad_send_event(pad.get(), gst_event_new_flush_start());
    else
        gst_element_set_state(output, GST_STATE_READY);
    const GstStateChangeReturn ret = gst_element_set_state(playbin, GST_STATE_READY);
    if (keepStream)
        gst_pad_send_event(pad.get(), gst_event_new_flush_stop(TRUE));
    else
        gst_element_set_locked_state(output, FALSE);
    const gsth::Caps formats(gst_pad_query_caps(pad.get(), nullptr));
    if (!formats || gst_caps_is_empty(formats.get())) {
        gst_element_set_locked_state(output, FALSE);
        gst_element_set_state(output, GST_STATE_NULL);
    } else if (keepStream && !streamTimeAgrees(output)) {
        // Judged after the caps query, whose round trip brings the server's
        // report of the stream that the flush asked for (kept_output.h).
        gst_element_set_state(output, GST_STATE_READY);
        gst_element_set_locked_state(output, FALSE);
    }
    return ret;
}

void letGo(GstElement* output, GstClockTime timeout)
{
    if (!gst_element_is_locked_state(output))
        return;
    // The playbin is ready once its chain is; the output's own preroll may
    // follow a moment later.
    gst_element_get_state(output, nullptr, nullptr, timeout);
    gst_element_set_locked_state(output, FALSE);
}

void releaseWithOutput(GstElement* playbin, GstElement* output)
{
    gst_element_set_state(playbin, GST_STATE_NULL);
    if (output)
        gst_element_set_state(output, GST_STATE_NULL);
}

} // namespace sollumo::media
