#pragma once
// The choice of the audio output: the one place that decides which sink the
// media device's pipelines play into.
//
// The choice is the one autoaudiosink would make (the best-ranked audio sink
// that opens), made at an open rather than inside every pipeline. When no sink
// opens, the silent stand-in is chosen: a null output that still keeps the
// clock, so positions advance in real time as they would with sound.
//
// The choice is kept while it works, so that opening a track does not probe
// again. It is made again at the next open when the last choice was the
// stand-in (a sound server may have come up since the player started) or when
// the chosen output has failed (its server died or stopped answering).
//
// Probing a server's sink waits on the server; each probe runs on a worker
// with a limit (kProbeLimit), and a server that does not answer within it
// counts as one that does not open.
//
// Thread: GUI thread only, after ensureBackend().

#include <gst/gst.h>

#include <chrono>
#include <string>
#include <string_view>

namespace sollumo::media {

// The factory name of the silent stand-in.
inline constexpr std::string_view kStandInOutput = "fakesink";

// How long one sink may take to open when it is probed.
inline constexpr std::chrono::milliseconds kProbeLimit{500};

// The output the next pipeline plays into: the current choice, made again
// first when it was the stand-in or has failed.
const std::string& chooseAudioOutput();

// Marks the current choice as failed, so that the next open chooses again.
void reportAudioOutputFailed();

// A new sink of the named output (floating reference), or nullptr when it
// cannot be made.
GstElement* makeAudioSink(const std::string& output);

} // namespace sollumo::media
