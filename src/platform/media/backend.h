#pragma once
// Process-wide preparation of GStreamer for the media device.
//
// ensureBackend() runs once, on the first MediaPlayer, on the GUI thread:
//  - initialises GStreamer without handing it the command line;
//  - ranks mpg123audiodec above avdec_mp3 (as fast, and far lighter on the
//    first open);
//  - takes every element that could reach the network out of autoplugging
//    (rank NONE): sources of any URI scheme but file, elements of the
//    "Network" class, and the demuxers of adaptive streaming and session
//    descriptions (HLS, DASH, Smooth Streaming, SDP). The player also refuses
//    them in its own hooks (see isForbiddenFactory);
//  - picks the audio output once: the best-ranked audio sink that opens, or a
//    null output that still runs in real time when the machine has no sound
//    device, so that no open warns about a missing device.

#include <gst/gst.h>

#include <string>

namespace sollumo::media {

void ensureBackend();

// True for element factories the player never lets into a pipeline.
// Thread-safe once ensureBackend() has run (called from streaming threads).
bool isForbiddenFactory(GstElementFactory* factory);

// A new audio sink for one pipeline (floating reference), or nullptr when the
// chosen sink cannot be made.
GstElement* makeAudioSink();

// The factory name of the chosen output; "fakesink" when there is no sound device.
const std::string& audioSinkName();

} // namespace sollumo::media
