#pragma once
// The audio output of one media device: which sink its pipelines play into,
// and what each failure of the device means for that choice. The one owner
// of both; the device asks it and does what its table says.
//
// What failed                                  | the pipeline            | the output        | an Open that met it
// ---------------------------------------------+-------------------------+-------------------+-------------------------------
// File: the file cannot be opened (missing,    | dropped: a half-built   | kept              | reports the file's error
//   unreadable, no decoder)                    | chain never carries over|                   |
// OutputRefused: an Open failed at the output  | dropped                 | chosen again at   | opens once more on the new
//   (the sink's own error, or the server's     |                         | the next Open or  | choice, then reports
//   stream never came while the file was ready)|                         | Play              |
// NoAnswer: a call ran out of its limit inside | dropped where it stood; | chosen again      | as OutputRefused
//   a state change or a seek (the server is    | released on its worker  |                   |
//   stopped or stuck)                          | once the call returns   |                   |
// OutputDied: the output posted an error while | dropped; the device     | chosen again      | -
//   a track was open (its server went away)    | stands stopped where the|                   |
//                                              | sound stopped           |                   |
//
// A server that goes away while the device is stopped or paused says nothing
// until the device next asks it: the next Open then fails at the output
// (OutputRefused), or Play meets its error (OutputDied) or its silence
// (NoAnswer). A file that cannot be opened never costs the output.
//
// Choosing: the choice is the one autoaudiosink would make (the best-ranked
// audio sink that opens), made at an Open rather than inside every pipeline.
// When no sink opens, the silent stand-in is chosen, a null output that still
// keeps the clock, so positions advance in real time as they would with
// sound. The choice is kept while it works, and made again at the next Open
// (or the Play that rebuilds a dropped pipeline) after a failure above, and
// at every Open while it is the stand-in (a server may have come up since).
//
// A server's output asks for a 700 ms buffer (GStreamer's default is
// 200 ms), written 100 ms at a time (its latency-time; the default is 10 ms):
// the server asks the player for more once that much has room. PipeWire runs
// the graph of such a stream at its largest quantum (by default 2048 frames
// at 48 kHz, 43 ms); with 10 ms pieces pipewire-pulse asked for sound about
// twice a cycle, with 100 ms pieces about once in two. While an MP3 plays
// (bench/select_sound.sh) the player's threads then wake about 40 times a
// second instead of 95, pipewire-pulse's main thread 33 instead of 55, and
// the player takes about half the processor time it took. PulseAudio gives
// its sink half of the buffer less twice the piece (250 ms) and keeps the
// rest for the stream (450 ms); its sink renders its share in blocks and
// asks the player once per block. The buffer grew with the piece so that the
// sink's share stays what it was (240 ms of 500): PulseAudio's two threads
// still wake about 10 times a second each and the player's about 22 in all,
// where 100 ms pieces in a 500 ms buffer (a 150 ms share) woke both half as
// often again. Pause corks
// the stream, a seek or a track change drops what it holds, and a stream's
// first sound waits for no filling of the buffer, so neither the larger
// buffer nor the larger piece delays any of them.
//
// The clock: a server's output does not give the pipeline its clock, and
// takes the pipeline's (the system clock) without slaving to it
// (slave-method "none"): it reads its server's time for the stream once, as
// it starts to play (the stream still corked), to place the first sample, and
// then writes sample after sample. libpulse 16 (Debian 12) turns the stream's
// time into a huge figure when it is read within the server's transport delay
// after the stream is uncorked (its time smoother compares unsigned times;
// PulseAudio 17 fixed it), and keeps that figure, since a stream's time never
// goes back: a pipeline on the stream's clock then stands still in its
// position and places the next track's sound far in the future. A stream that
// lives from track to track (kept_output.h) is uncorked at every selection,
// pause and seek, while the window and the media controls ask for the
// position. Positions follow the system clock, as the sound does to within
// the sound card's drift (parts per million); a sound that stops with its
// server still stops the device (the table above).
//
// The decoder feeds the output pieces of at least 100 ms (shapeDecoder) instead
// of one per coded frame (26 ms of MP3): each piece is a push through the
// chain and a write to the server, which wakes the server. While an MP3
// plays (bench/select_sound.sh, loaded machine) PulseAudio then wakes about
// 30 times a second for the stream instead of 60, and on PipeWire the player
// about 95 instead of 150; the player and the server together take about a
// sixth less processor time. The first piece takes a few milliseconds to
// decode, and Pause, a seek or a track change never wait for one (a pause
// corks the stream, a flush drops the pieces).
//
// Probing a server's sink waits on the server, so the probe runs on a thread
// of its own, at most one at a time. A call waits for it until its deadline
// or the probe's own limit (kProbeLimit), whichever comes first, and takes
// the stand-in when it has no answer by then; the probe goes on alone, a
// later choice takes its answer when it comes (a server thawed; each later
// call gives a held probe a moment more, within its deadline), and no second
// probe starts meanwhile, so a stopped server holds one thread, not one per
// selection.
//
// Thread: GUI thread only, after ensureBackend(). Destroying it waits for no
// probe.

#include "gst_worker.h"

#include <gst/gst.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace sollumo::media {

// The factory name of the silent stand-in.
inline constexpr std::string_view kStandInOutput = "fakesink";

// The shortest piece of decoded sound a decoder hands the output.
inline constexpr std::chrono::milliseconds kDecodedPiece{100};

// How long one probe of the outputs is waited for, over all calls.
inline constexpr std::chrono::milliseconds kProbeLimit{500};

// What went wrong, as the device saw it (the rows of the table above).
enum class Failure { File, OutputRefused, NoAnswer, OutputDied };

// What the device does next (the columns of the table above).
struct Response {
    bool chooseAgain;   // the next Open or Play chooses the output again
    bool openAgain;     // an Open that met it tries once more on the new choice
};

class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // The output the next pipeline plays into: the current choice, made again
    // first when it is the stand-in or has failed, waiting for a probe at
    // most until the deadline.
    const std::string& choose(const Deadline& deadline);

    // What the device does after the failure; a failure of the output has the
    // choice made again at the next choose().
    Response failed(Failure failure);

    // True while a probe of the outputs is under way (one held by a stopped
    // server, say).
    bool probing() const;

    // A new sink of the named output (floating reference), or nullptr when it
    // cannot be made.
    static GstElement* makeSink(const std::string& output);

    // Has a decoder just plugged (any element; only audio decoders change)
    // hand the output its sound in pieces of at least kDecodedPiece.
    // Any thread (called from a streaming thread as the chain is plugged).
    static void shapeDecoder(GstElement* element);

    // For tests: every probe started afterwards answers this output (the
    // factory name of a sink the test registered) instead of trying the
    // installed sinks; an empty name, the default, restores the real probe.
    // The program never calls it. Any thread; the devices choose as always,
    // this only decides what their probe finds.
    static void answerProbesWith(std::string output);

private:
    struct Probe;
    void startProbe();
    // Takes the probe's answer, waiting for it until the deadline (within
    // the probe's limit); false, with the stand-in chosen, when it has none.
    bool takeAnswer(const Deadline& deadline);
    std::string chosen_;
    bool chooseAgain_ = true;
    std::shared_ptr<Probe> probe_; // the probe under way, if any
};

} // namespace sollumo::media
