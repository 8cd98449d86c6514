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
