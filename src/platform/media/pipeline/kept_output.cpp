#include "kept_output.h"

#include "gst_handles.h"

namespace sollumo::media {

GstElement* outputBin(GstElement* output)
{
    GstElement* bin = gst_bin_new("output");
    gst_bin_add(GST_BIN(bin), output);
    const gsth::Object<GstPad> pad{gst_element_get_static_pad(output, "sink")};
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad.get()));
    return bin;
}

KeptReady readyKeepingOutput(GstElement* playbin, GstElement* output)
{
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(output, &state, nullptr, 0);
    if (state < GST_STATE_PAUSED)
        return {gst_element_set_state(playbin, GST_STATE_READY), false};

    gst_element_set_locked_state(output, TRUE);
    const gsth::Object<GstPad> pad{gst_element_get_static_pad(output, "sink")};
    // Flushing first frees a streaming thread waiting in the output for room,
    // and drops the old track's sound from the server's buffer.
    gst_pad_send_event(pad.get(), gst_event_new_flush_start());
    gst_element_set_state(output, GST_STATE_PAUSED);
    const GstStateChangeReturn ret = gst_element_set_state(playbin, GST_STATE_READY);
    // The new track's running time starts at 0.
    gst_pad_send_event(pad.get(), gst_event_new_flush_stop(TRUE));
    // A server's output answers what it can take by asking its server: one
    // round trip, here within the call's deadline, so that a server that has
    // stopped answering holds this job rather than the next open, whose
    // change has the file's longer limit.
    const gsth::Caps formats(gst_pad_query_caps(pad.get(), nullptr));
    return {ret, true};
}

bool outputPrerolled(GstElement* output)
{
    GstState state = GST_STATE_VOID_PENDING;
    return gst_element_get_state(output, &state, nullptr, 0) == GST_STATE_CHANGE_SUCCESS && state == GST_STATE_PAUSED;
}

void rejoinOutput(GstElement* output)
{
    gst_element_set_locked_state(output, FALSE);
}

void releaseWithOutput(GstElement* playbin, GstElement* output)
{
    gst_element_set_state(playbin, GST_STATE_NULL);
    if (output) {
        gst_element_set_locked_state(output, FALSE);
        gst_element_set_state(output, GST_STATE_NULL);
    }
}

} // namespace sollumo::media
