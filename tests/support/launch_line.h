#pragma once
// Runs a GStreamer launch line to its end, for making and measuring fixtures.

#include <gst/gst.h>

#include <functional>
#include <memory>
#include <string>

namespace sollumo::test {

struct GstUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};

// The element named name in bin (owned by the caller).
std::unique_ptr<GstElement, GstUnref> elementNamed(GstBin* bin, const char* name);

// Parses description, hands the stopped pipeline to prepare (to set file
// locations, add probes), plays it and waits up to 30 s for its end. False,
// with the reason added as a test failure, when it does not parse, fails or
// does not end.
bool runLaunchLine(const std::string& description, const std::function<void(GstBin*)>& prepare);

} // namespace sollumo::test
