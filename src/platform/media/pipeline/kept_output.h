#pragma once
// The audio output kept through a track change: its connection to the sound
// server, and its stream while the new track's format is the old one's.
//
// Taking the playbin back to READY for the next file would take the output
// with it: playbin's sink bin sets the whole audio chain to NULL, so a
// server's sink drops its stream and its connection, and the next track
// waits for a new connection and a new stream (about 110 ms on PipeWire,
// most of a selection). Instead the output is locked in its state
// (gst_element_set_locked_state) for the change: the playbin and everything
// else go to READY and come back for the new file, the output stays PAUSED
// with its connection and its stream, and rejoins once the new file has
// prerolled. The stream survives when the new track's format is the same
// (GstAudioBaseSink keeps its ring buffer for equal caps); another format
// gives a new stream on the same connection.
//
// The playbin is given the output inside a bin of its own, and the lock is
// on the output within it: playbin sets its audio sink to NULL by name once
// its sink bin has let go of it at READY, which a lock does not stop; the
// bin then goes to NULL, and the locked output in it stays.
//
// Weighed against it: an output pipeline of its own fed through
// proxysink/proxysrc, which would stay PLAYING while the decoding side is
// reset, but needs a shared clock and base time, its own bus for the
// output's errors and end of stream, and pause, seek and position made
// twice; and changing only the playbin's URI from PAUSED, which playbin
// takes only at the next READY (or at about-to-finish, between tracks that
// follow each other), not for a selection.
//
// Selection stays a clean cut: before the playbin goes to READY the output
// is flushed (the sound of the old track still in the server's buffer is
// dropped, and its stream corked), and after it the flush ends with a new
// running time, so the new track starts from its beginning at once.
//
// The lock lasts until the new track has prerolled in the output: the
// playbin's sink bin takes the audio chain out at READY and sets it to NULL,
// and brings it back up for the next file, which would take the output down
// on the way. Held, the output stands PAUSED and prerolls the new track by
// itself; the open waits for that as it waits for the playbin's preroll,
// and then the output rejoins, to play and pause with the playbin again. A
// playbin released before that takes its output to NULL itself.
//
// Thread: readyKeepingOutput and releaseWithOutput run as jobs on the
// pipeline's worker (they can wait on the server); the others on any
// thread.

#include <gst/gst.h>

namespace sollumo::media {

// A bin holding output (a floating reference), with its sink pad, for the
// playbin's "audio-sink".
GstElement* outputBin(GstElement* output);

struct KeptReady {
    GstStateChangeReturn change; // the playbin's
    bool held;                   // the output is held out of the playbin's changes
};

// Takes playbin to READY, holding its output PAUSED with its stream when it
// has one (PAUSED or PLAYING), flushed; else the output goes with it.
KeptReady readyKeepingOutput(GstElement* playbin, GstElement* output);

// The held output has prerolled the new track.
bool outputPrerolled(GstElement* output);

// The held output takes part in the playbin's state changes again.
void rejoinOutput(GstElement* output);

// Sets a playbin and its output to NULL: after a track change the output is
// outside the chain that the playbin takes down.
void releaseWithOutput(GstElement* playbin, GstElement* output);

} // namespace sollumo::media
