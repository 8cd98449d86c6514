#pragma once
// Process-wide preparation of GStreamer for the media device.
//
// ensureBackend() runs once, at the first Open, on the GUI thread:
//  - initialises GStreamer without handing it the command line;
//  - ranks mpg123audiodec above avdec_mp3 (as fast, and far lighter on the
//    first open);
//  - takes every element that could reach the network out of autoplugging
//    (rank NONE): sources of any URI scheme but file, elements of the
//    "Network" class, and the demuxers of adaptive streaming and session
//    descriptions (HLS, DASH, Smooth Streaming, SDP). The player also refuses
//    them in its own hooks (see isForbiddenFactory);
//  - installs a hook that sees every error an element posts, before any bin:
//    decodebin drops an error that an element posts from its own streaming
//    thread while decodebin is still activating it (a cut-off MP4 does that),
//    which would leave the open waiting without any error. The hook keeps
//    such errors in the ErrorLog of the pipeline (see watchErrors). It is
//    GStreamer's tracing interface, the one public place that sees a message
//    before the bins do; with a tracer installed every tracing point takes a
//    timestamp, which costs about a tenth of a percent of one core while a
//    FLAC plays (a cut-off M4A fails in under a second instead of waiting
//    out the open's time limit).
// The audio output is chosen in audio_output.h.

#include "gst_handles.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sollumo::media {

void ensureBackend();

// True for element factories the player never lets into a pipeline.
// Thread-safe once ensureBackend() has run (called from streaming threads),
// until the process has ended: a streaming thread may outlive its pipeline.
bool isForbiddenFactory(GstElementFactory* factory);

// Every error posted inside one pipeline, as its elements posted it. Errors
// that decodebin swallows on purpose (an element that failed to start, after
// which it tries another) are here too, so an open treats them as its failure
// only when the pipeline has made no progress for a while after them.
class ErrorLog {
public:
    void add(GstMessage* error); // any thread
    void clear();
    // The logged errors, when the first of them was posted at least `age` ago.
    std::vector<gsth::Error> ifOlderThan(std::chrono::milliseconds age);

private:
    std::mutex mutex_;
    std::vector<gsth::Message> messages_;
    std::chrono::steady_clock::time_point first_;
};

// Logs the errors of every element inside the top-level pipeline into log.
// The pipeline keeps a share of the log until it is finalized, and a thread
// that writes holds one while it writes, so the log outlives every writer.
void watchErrors(GstElement* pipeline, std::shared_ptr<ErrorLog> log);

} // namespace sollumo::media
