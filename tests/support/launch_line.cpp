/*
 * Runs a GStreamer pipeline given as text to its end and reports failures to the running test,
 * with the prepare callback, which can fetch elements through elementNamed, called between parsing
 * and playing.
 */
#include "launch_line.h"

#include <gtest/gtest.h>

namespace sollumo::test {
namespace {

struct MessageUnref {
    void operator()(GstMessage* m) const { gst_message_unref(m); }
};

} // namespace

std::unique_ptr<GstElement, GstUnref> elementNamed(GstBin* bin, const char* name)
{
    return std::unique_ptr<GstElement, GstUnref>(gst_bin_get_by_name(bin, name));
}

bool runLaunchLine(const std::string& description, const std::function<void(GstBin*)>& prepare)
{
    GError* error = nullptr;
    std::unique_ptr<GstElement, GstUnref> pipeline(gst_parse_launch(description.c_str(), &error));
    // The parser can set an error and still return a partly built pipeline, so the error decides,
    // not the pointer.
    if (error) {
        ADD_FAILURE() << description << ": " << error->message;
        g_error_free(error);
        return false;
    }
    prepare(GST_BIN(pipeline.get()));
    std::unique_ptr<GstBus, GstUnref> bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::unique_ptr<GstMessage, MessageUnref> m(gst_bus_timed_pop_filtered(
        bus.get(), 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    // Back to NULL before the last reference goes, which also makes sinks close the files they
    // wrote.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!m || GST_MESSAGE_TYPE(m.get()) != GST_MESSAGE_EOS) {
        ADD_FAILURE() << description << ": no end of stream";
        return false;
    }
    return true;
}

} // namespace sollumo::test
