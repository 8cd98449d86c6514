#include "kept_output.h"

#include "gst_handles.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace sollumo::media {
namespace {

// What the kept stream's server answered about the formats it takes, asked
// as the track changed; held only while the next track prerolls.
struct KeptFormats {
    std::mutex mutex;
    gsth::Caps formats; // none: the output answers for itself

    void set(GstCaps* caps)
    {
        const std::lock_guard lock(mutex);
        formats.reset(caps ? gst_caps_ref(caps) : nullptr);
    }
    gsth::Caps get()
    {
        const std::lock_guard lock(mutex);
        return gsth::Caps(formats ? gst_caps_ref(formats.get()) : nullptr);
    }
};

using KeptFormatsShare = std::shared_ptr<KeptFormats>;
constexpr const char* kKeptFormatsKey = "sollumo-kept-formats";

// The probe's share is made on the thread that builds the output and read on
// streaming threads that GStreamer hands work through its own locks and
// thread pools. This counter hands it over in the program's own terms: made,
// then released here; acquired before the probe first reads it (and so seen
// by a thread checker that does not look inside GStreamer).
std::atomic<unsigned> sharesMade{0};

KeptFormats* keptFormatsOf(GstElement* output)
{
    auto* share = static_cast<KeptFormatsShare*>(g_object_get_data(G_OBJECT(output), kKeptFormatsKey));
    return share ? share->get() : nullptr;
}

void dropKeptFormatsShare(gpointer share)
{
    delete static_cast<KeptFormatsShare*>(share);
}

bool isFixedRawAudio(const GstCaps* caps)
{
    return gst_caps_is_fixed(caps) && gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw");
}

// Answers the next track's questions about formats from the server's answer
// at the track change (kept_output.h): what the output takes (the answer
// narrowed to what is asked, as the output narrows it), and whether it takes
// one fixed raw format among those, which a server that lists raw audio
// converts to its device whatever the layout. Anything else goes to the
// output.
GstPadProbeReturn answerFormats(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    sharesMade.load(std::memory_order_acquire);
    const gsth::Caps formats = (*static_cast<KeptFormatsShare*>(data))->get();
    if (!formats)
        return GST_PAD_PROBE_OK;
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS) {
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        const gsth::Caps answer(filter ? gst_caps_intersect_full(filter, formats.get(), GST_CAPS_INTERSECT_FIRST)
                                       : gst_caps_ref(formats.get()));
        gst_query_set_caps_result(query, answer.get());
        return GST_PAD_PROBE_HANDLED;
    }
    if (GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS) {
        GstCaps* caps = nullptr;
        gst_query_parse_accept_caps(query, &caps);
        if (caps && isFixedRawAudio(caps) && gst_caps_is_subset(caps, formats.get())) {
            gst_query_set_accept_caps_result(query, TRUE);
            return GST_PAD_PROBE_HANDLED;
        }
    }
    return GST_PAD_PROBE_OK;
}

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
    // The output and its pad's probe each own a share of the formats.
    const auto formats = std::make_shared<KeptFormats>();
    g_object_set_data_full(G_OBJECT(output), kKeptFormatsKey, new KeptFormatsShare(formats), dropKeptFormatsShare);
    auto* probeShare = new KeptFormatsShare(formats);
    sharesMade.fetch_add(1, std::memory_order_release);
    gst_pad_add_probe(pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM | GST_PAD_PROBE_TYPE_PUSH),
                      answerFormats, probeShare, dropKeptFormatsShare);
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
    } else if (keepStream) {
        if (KeptFormats* kept = keptFormatsOf(output))
            kept->set(formats.get());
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
    if (KeptFormats* kept = keptFormatsOf(output))
        kept->set(nullptr);
}

void releaseWithOutput(GstElement* playbin, GstElement* output)
{
    gst_element_set_state(playbin, GST_STATE_NULL);
    if (output)
        gst_element_set_state(output, GST_STATE_NULL);
}

} // namespace sollumo::media
