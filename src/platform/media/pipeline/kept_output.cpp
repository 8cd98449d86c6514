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

GstStateChangeReturn readyKeepingConnection(GstElement* playbin, GstElement* output)
{
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(output, &state, nullptr, 0);
    if (state < GST_STATE_READY)
        return gst_element_set_state(playbin, GST_STATE_READY);

    gst_element_set_locked_state(output, TRUE);
    // Its stream ends here, with the sound of the old track in it.
    gst_element_set_state(output, GST_STATE_READY);
    const GstStateChangeReturn ret = gst_element_set_state(playbin, GST_STATE_READY);
    gst_element_set_locked_state(output, FALSE);
    // A server's output answers what it can take by asking its server: one
    // round trip, here within the call's deadline, so that a server that has
    // stopped answering holds this job rather than the next open, whose
    // change has the file's longer limit. An output whose server has gone
    // can take nothing: its connection goes too, and the next open meets
    // the output's own failure to connect.
    const gsth::Object<GstPad> pad{gst_element_get_static_pad(output, "sink")};
    const gsth::Caps formats(gst_pad_query_caps(pad.get(), nullptr));
    if (!formats || gst_caps_is_empty(formats.get()))
        gst_element_set_state(output, GST_STATE_NULL);
    return ret;
}

void releaseWithOutput(GstElement* playbin, GstElement* output)
{
    gst_element_set_state(playbin, GST_STATE_NULL);
    if (output)
        gst_element_set_state(output, GST_STATE_NULL);
}

} // namespace sollumo::media
