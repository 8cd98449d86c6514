#pragma once
// The audio output kept through a track change: its connection to the sound
// server and, where the next track's format allows, its stream on the server.
//
// Taking the playbin back to READY for the next file would take the output
// with it: playbin's sink bin sets the whole audio chain to NULL, so a
// server's sink drops its stream and its connection, and the next track waits
// for both anew (on PipeWire, through pipewire-pulse, about 150 ms of every
// selection). Instead the output is locked in its state
// (gst_element_set_locked_state) through the change, inside a bin of its own:
// playbin sets its audio sink to NULL by name once its sink bin has let go of
// it at READY, which a lock does not stop; the bin goes to NULL, and the
// locked output in it stays.
//
// An output that played or was prerolled (PAUSED or PLAYING) keeps its
// stream: a flush drops what the stream holds of the old track (its start
// corks the stream, before the playbin's chain is taken down, so that no
// streaming thread is held in the output while the chain's pads go), and the
// output stays PAUSED and waits for the next track's first buffer. It stays
// locked until it has prerolled that buffer (letGo): unlocked before, the
// playbin's bin would take it to READY on its way up to PAUSED, which ends
// the stream, or ask for PLAYING while the preroll is pending, which the
// output completes without starting its ring buffer (no sound at all). A
// next track of another format (rate, channels) is given a new stream by the
// output itself (GstAudioBaseSink's new caps). An output that stood in READY
// keeps its connection only.
//
// What it saves (bench/select_sound.sh, medians of 30 selections per run,
// three runs against three of a new stream per track, interleaved, on a
// loaded 2-core machine): on PipeWire a FLAC selection sounds after 19-23 ms
// instead of 154-256 ms, an MP3 one after 38-82 ms instead of 174-241 ms; on
// PulseAudio, where the connection was most of a new stream's cost, FLAC
// 12-17 ms against 18-34 ms, MP3 37-47 ms against 42-54 ms. There most of a
// selection is the next track's preroll (about 7 of 12 ms: finding its type,
// plugging and starting its decoder); an MP3 selection sounds about 23 ms
// after its Open and Play return, all of it the benchmark's file itself: with
// no LAME tag nothing of the encoder's and the decoder's delays is trimmed,
// and it decodes to 25.1 ms of silence before its tone (1,106 frames; so does
// libmpg123 by itself).
//
// The stream's clock is not the pipeline's (audio_output.h): a stream kept
// from track to track, corked and uncorked, meets libpulse's fault in its
// stream time, which a new stream per track never did.
//
// A kept stream must also still tell the time its server plays at: the next
// track's first sample is written where the stream's time stands when it
// starts to play. A server that stalls (stopped, or starved on a loaded
// machine) leaves that time wrong: libpulse runs it on over the stall and
// never runs it back, so it stands up to the stall's length ahead of what
// the server has played (after a 2.5 s stall the next track sounded 2.15 s
// late), or, where the server caught up at once, behind it while libpulse
// eases back (by 140-550 ms: the next track's start would be cut). So the
// stream is kept only when its time agrees with what the server has read of
// it, to within kStreamTimeSlack and the read index's rounding up to a
// segment (normally 3-13 ms apart), read after the flush, once the caps
// query's round trip has brought the server's report that the flush asked
// for. Otherwise the output is taken to READY here and the next track gets a
// new stream, as after a change of format.
//
// The next track's chain asks the output, while it is built and prerolls,
// which formats it takes, a dozen times over (playbin checking each format
// it meets, the converters fixing theirs, each link accepting the one that
// comes); a server's output with a stream asks its server each time, one
// round trip apiece (PulseAudio: 0.3-0.5 ms, about 4 ms of a FLAC selection).
// The caps query above asks it once, as the track changes; its answer is
// given to the next track's questions about formats until the output has
// prerolled (letGo), and afterwards the output answers for itself again.
// With it (bench/select_sound.sh, medians of 16 selections, four runs against
// four without it, interleaved, on a quiet 2-core machine) a FLAC selection
// sounds after 7.9-8.9 ms instead of 12.3-12.6 ms on PulseAudio and after
// 15.8-19.6 ms instead of 20.1-23.9 ms on PipeWire, an MP3 one after
// 32.5-33.4 ms instead of 35.4-37.0 ms and 34.5-38.3 ms instead of
// 38.6-43.9 ms. What is left of a FLAC selection on PulseAudio (timed step
// by step in a build that stamps each, where the whole took 10.5 ms) is the
// playbin's own cycle: the close about 3 ms (the cork's round trip 0.8, the
// old chain taken down 1.4, the caps query 0.7), the next track's chain built
// and prerolled about 6.5 ms (its source made 0.7, its type found 0.5, parser
// and decoder plugged 2.0, the decoder started and the output's chain built
// 1.2, the playbin ready 0.9, the format and the first buffer at the output
// 1.2), the length read 0.2 and Play 0.6.
//
// A dead server: the output answers what it can take by asking its server,
// one round trip, here within the call's deadline, so that a server that has
// stopped answering holds this job rather than the next open, whose change
// has the file's longer limit. An output whose server has gone can take
// nothing: it is set to NULL, its stream and connection go, and the next open
// meets the output's own failure to connect (the failure table of
// audio_output.h: a kept stream of a dead server is never reused).
//
// Thread: readyKeepingStream and releaseWithOutput run as jobs on the
// pipeline's worker (they can wait on the server); letGo waits for nothing
// the server does.

#include <gst/gst.h>

namespace sollumo::media {

// A bin holding output (a floating reference), with its sink pad, for the
// playbin's "audio-sink".
GstElement* outputBin(GstElement* output);

// Takes playbin to READY, the output too when it was only connected,
// keeping its stream when it had one (and leaving it locked until letGo), and
// asks the output's server once (see above). Returns the playbin's change.
GstStateChangeReturn readyKeepingStream(GstElement* playbin, GstElement* output);

// Hands a kept output back to its bin once the next track is open, waiting
// at most timeout for it to have prerolled, and has it answer for its formats
// itself again; nothing for an output not held.
void letGo(GstElement* output, GstClockTime timeout);

// Sets a playbin and its output to NULL: after a track change the output
// stands outside the chain that the playbin takes down.
void releaseWithOutput(GstElement* playbin, GstElement* output);

} // namespace sollumo::media
