// Test programs and benchmarks link this to run the GStreamer engine inside
// their own process: they live in folders of their own, beside no module,
// and some of them call into the back end directly.

#include "engine_loader.h"
#include "gst_engine.h"

namespace {

const bool linked = (sollumo::media::useLinkedEngine(&sollumo::media::createGstEngine), true);

} // namespace
