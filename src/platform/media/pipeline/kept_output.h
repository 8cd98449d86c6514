#pragma once
// The audio output kept through a track change: its connection to the sound
// server stays, and only its stream is made anew.
//
// Taking the playbin back to READY for the next file would take the output
// with it: playbin's sink bin sets the whole audio chain to NULL, so a
// server's sink drops its connection, and the next track waits for a new
// connection before it waits for a new stream. Instead the output is locked in
// its state (gst_element_set_locked_state) for the change and taken only to
// READY itself: its stream ends, with the old track's sound in it, and its
// connection stays. The playbin is given the output inside a bin of its own,
// and the lock is on the output within it: playbin sets its audio sink to
// NULL by name once its sink bin has let go of it at READY, which a lock
// does not stop; the bin goes to NULL, and the locked output in it stays.
// When the next file's chain comes up, the output goes from READY to PAUSED
// with it, as in any preroll.
//
// What it saves (bench/select_sound.sh, medians of 8 selections, on a
// loaded machine): on PulseAudio a FLAC selection sounds after 16-17 ms
// instead of 21-26 ms; on PipeWire, where the new stream is most of the
// wait, the gain is within the noise (150-190 ms either way).
//
// Why not the stream as well: an output held PAUSED through the change,
// flushed, keeps its stream (GstAudioBaseSink keeps its ring buffer for
// equal caps) and brought a selection on PipeWire from ~220 ms to ~25 ms,
// but the stream's clock is the server's, and the server keeps
// it monotonic: once it has run ahead of the sound (interpolated over an
// underrun, as on a loaded machine), the next track's first sample is
// written where that clock stands, and is heard up to a second and more
// late. A new stream starts its clock at the sound. An output pipeline of
// its own behind proxysink/proxysrc, kept PLAYING while the decoding side is
// reset, meets the same clock and needs pause, seek, position, end of
// stream and the output's errors made twice; changing only the playbin's
// URI from PAUSED is taken by playbin only at the next READY.
//
// Thread: both run as jobs on the pipeline's worker (they can wait on the
// server).

#include <gst/gst.h>

namespace sollumo::media {

// A bin holding output (a floating reference), with its sink pad, for the
// playbin's "audio-sink".
GstElement* outputBin(GstElement* output);

// Takes playbin to READY, its output too but with its connection kept (when
// it has one), and asks the output's server once (see above). Returns the
// playbin's change.
GstStateChangeReturn readyKeepingConnection(GstElement* playbin, GstElement* output);

// Sets a playbin and its output to NULL: after a track change the output
// stands outside the chain that the playbin takes down.
void releaseWithOutput(GstElement* playbin, GstElement* output);

} // namespace sollumo::media
