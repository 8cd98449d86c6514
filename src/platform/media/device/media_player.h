#pragma once
// MediaPlayer: the media device of the main window (MediaPlayer1), one audio
// file at a time on a GStreamer playbin (pipeline.h). GStreamer is initialised
// by the first Open, not before.
//
// Thread: create, call and destroy on the GUI thread only. GStreamer's
// streaming threads never call back into this object; the device learns of
// the end of the media and of playback errors from the pipeline's bus, read
// through a socket notifier on the bus's file descriptor (no GLib main loop
// needed) and, before every operation, by draining what the bus holds, so
// each call sees the device as it stands even when events have not run.
//
// Units: positions and lengths are milliseconds in 32-bit signed integers.
//
// Blocking: Open waits until the file is ready (at most kOpenTimeoutMs for
// reading and decoding); Pause, Stop, Seek, the seek inside Play and closing (inside
// Open, and on destruction) wait for the pipeline; Play and the resume inside
// Pause return as soon as GStreamer has taken the change. Queries do not wait.
// Whatever one call waits on the sound server (closing, choosing the output,
// the state changes, the stream the output asks for) ends by one deadline,
// kStateTimeoutMs after the call began, so a server that stops answering
// holds no call longer: the pipeline is dropped where it stood (pipeline.h),
// the command's device error is stored in Error() (or raised by Open), and
// what follows is the output's table of failures (audio_output.h). A change
// that the server has taken but that is still under way at the deadline goes
// on by itself and is no failure. Only regular files are opened: a FIFO or a
// device would block inside GStreamer itself, beyond any time limit.
//
// A sound server that dies under a playing track stops the device at the
// position it last told (not at the end of the media); Play goes on from
// there on a new pipeline, Open opens on one. An Open that fails at the
// output (a server gone while the device stood stopped or paused) tries once
// more on the output chosen again, which is the silent stand-in while no
// server answers.
//
// The device keeps one playbin from one Open to the next (see pipeline.h), so
// that a track change costs a few milliseconds.
//
// Failures: Open raises sollumo::EMCIDeviceError with the back end's own text
// ("Unknown error code" when it gives none) and leaves no device open. Play,
// Pause, Stop and Length raise EMCIDeviceError "No MCI device open" when no
// device is open and do nothing else. Every other failure is only stored in
// Error() and never raised.
//
// Network: none, ever. FileName is a file name, never a URI ("http://x/y" is
// the relative file "http:/x/y"); network sources and the demuxers of adaptive
// streaming are out of reach whatever a file contains.

#include "track_tags.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace sollumo::media {
class AudioOutput;
class Deadline;
class LengthCount;
class Pipeline;
struct PipelineEvent;
struct Response;
enum class Failure;
}

namespace sollumo::media {

// What the device is doing. Each value's invariant:
enum class Mode {
    NotReady, // no device is open (before the first Open, after a failed one)
    Stopped,  // open and still: after Open (at the start), after Stop (where it
              // stopped), or at the end of the media (Position() == Length())
    Playing,  // playing towards the end of the media in real time
    Paused,   // held by Pause at the position reached; Pause or Play goes on
};
// No mode for a seek under way: every seek completes (or times out) inside
// the call that made it.

class MediaPlayer : public QObject {
    Q_OBJECT

public:
    static constexpr int kOpenTimeoutMs = 5000;
    // How long one call may wait on the pipeline and the sound server.
    static constexpr int kStateTimeoutMs = 500;
    static constexpr std::chrono::milliseconds kCallLimit{kStateTimeoutMs};

    explicit MediaPlayer(QObject* parent = nullptr);
    // Closes the device, which stops playback.
    ~MediaPlayer() override;

    // The file the next Open opens: the path's bytes as the file system has
    // them (no character set applied). A relative path is taken relative to
    // the current directory at the time of Open. Needs no device.
    void setFileName(std::string path);
    const std::string& FileName() const { return fileName_; }

    // Closes any open device (ending its playback), then opens FileName and
    // waits until it is ready, stopped at its start, with Length() known.
    // On failure raises EMCIDeviceError; no device is open afterwards.
    void Open();

    // Plays from the current position to the end, returning at once. When the
    // position equals the length (the end, or a file of zero length), first
    // seeks to the start, waiting; not while the length is still unknown (0).
    void Play();

    // The pause toggle: Playing -> Paused (waiting); Paused -> Playing from the
    // paused position (and if the back end refuses to resume, Play); any other
    // mode: nothing.
    void Pause();

    // Stops where playback stands, waiting; the position does not move, so a
    // later Play goes on from it.
    void Stop();

    // Moves the position to positionMs, held within 0 ... Length(), exactly
    // to the millisecond where the format allows, and waits (finding the
    // place reads the file: at most kOpenTimeoutMs; then at most
    // kStateTimeoutMs) until the device stands there, without sound from the
    // old place. The mode stays: playing goes on from there; paused stays
    // paused there; stopped, or at the end, stays stopped there and Play
    // starts there (a seek to the length leaves the position at the length,
    // from which Play starts the track again). Nothing while the length is
    // not known (0). Raises "No MCI device open" with no device open; a
    // failure is only stored in Error(). True when the device moved (then
    // seeked() is emitted).
    bool Seek(int32_t positionMs);

    // The current position, 0 ... Length(). Never raises; 0 with no device
    // open; the last known position when the back end cannot tell.
    int32_t Position();

    // The length of the media. Known when Open returns for almost every file:
    // from the container or stream header, or counted from the frames of a
    // bare MPEG audio, ADTS AAC or FLAC stream. Open reads only a bounded
    // part of such a stream: when its frames need the whole file, Length()
    // is an estimate when Open returns (from the rate of the frames read, or
    // GStreamer's figure) and the exact count follows from a thread of its
    // own (lengthChanged), unless the end came first. A file that states no
    // length and whose frames do not give it (a FLAC file without a total,
    // cut off inside its last frame) has length 0 at first, and then the
    // figure GStreamer learns while playing, from the moment it announces it
    // (lengthChanged). At the end of the media the length becomes where it
    // really ended when that is shorter than the figure, or when the length
    // was not counted from the frames, so Position() == Length() holds at
    // every end; a counted length or one fixed by the end changes no more.
    int32_t Length();

    // The volume of the player's own stream: 0.0 silent, 1.0 full (a sound
    // server may allow more, up to kMaxVolume), on the scale a mixer shows
    // (0.5 is its 50%). With a sound server's output
    // it is the server's figure for the stream, the one its mixer shows and
    // changes, and which the server remembers for the player as for every
    // program; the player keeps nothing of it. Read from the output when
    // asked (waiting at most kStateTimeoutMs); the last known figure while no
    // output answers or none is made yet. Never raises.
    double Volume();
    // Sets it, held within 0 ... kMaxVolume (a negative value is 0), on the
    // stream now, or on the first one made when there is none yet; waits at
    // most kStateTimeoutMs. Needs no device; never raises.
    void setVolume(double volume);
    static constexpr double kMaxVolume = 2.0;

    // The tags of the open file, read while it prerolled (track_tags.h);
    // empty with no device open. Never raises.
    const TrackTags& Tags() const { return tags_; }

    // The device's mode; NotReady with no device open.
    media::Mode Mode();

    bool isOpen() const { return open_; }

    // The last device error, written by Open, Play, Pause, Stop and by errors
    // met while playing (0: the command succeeded): -1 for a failed Open or a
    // state change the back end refused or did not complete in time; the
    // GStreamer error code of an error met while playing.
    int Error() const { return error_; }

Q_SIGNALS:
    // The mode changed: after Open, Play, Pause, Stop, at the end of the media,
    // and NotReady when the device closes. Emitted on the GUI thread, from
    // inside the device call that noticed the change or from the bus
    // notifier; an exception from a receiver goes to the guard's sink.
    void modeChanged(sollumo::media::Mode mode);
    // Length() took another value without an Open: the count of the frames
    // ended, GStreamer learned the length while playing, or the end of the
    // media set it. Emitted like modeChanged, or from the event loop for the
    // count. (Closing the device sets it to 0 with modeChanged only.)
    void lengthChanged(int32_t lengthMs);
    // The position was moved by a seek (Seek, or the return to the start
    // inside Play), not by playback: positionMs is where it stands. Emitted
    // like modeChanged.
    void seeked(int32_t positionMs);
    // The stream's volume changed, by setVolume or in the sound server's
    // mixer (read while the track plays). Emitted like modeChanged.
    void volumeChanged(double volume);

private:
    void close(const Deadline& deadline);
    void makePipeline(const std::string& output);
    void openOnOutput(const std::string& path, const Deadline& deadline);
    void discardPipeline();
    Response fail(Failure failure);
    Failure openFailure() const;
    void play(const Deadline& deadline);
    bool reopen(const Deadline& deadline);
    void pauseOrStop(media::Mode mode, const Deadline& deadline);
    void outputDied();
    void requireDevice() const;
    void pumpBus();
    void handleEvent(const PipelineEvent& event);
    void reachEnd();
    void seekToStart(const Deadline& deadline);
    void setMode(media::Mode mode);
    void setLength(int32_t lengthMs);
    void takeCountedLength(std::optional<int64_t> lengthMs);
    void volumeNoticed();
    void applyPendingVolume();

    std::string fileName_;
    std::string openPath_; // the absolute path of the open file
    // The output and what each failure means for it; one per device.
    std::unique_ptr<AudioOutput> output_;
    // Kept from one open to the next; a device is open only while open_.
    std::unique_ptr<Pipeline> pipeline_;
    std::unique_ptr<QSocketNotifier> busNotifier_;
    bool open_ = false;
    media::Mode mode_ = media::Mode::NotReady;
    bool atEnd_ = false;
    int32_t length_ = 0;
    // The length can change no more: counted from the frames, or met at the end.
    bool lengthFinal_ = false;
    // The count of the open file's frames, while it runs and until the next
    // close; destroying it stops it and drops its result.
    std::unique_ptr<LengthCount> lengthCount_;
    TrackTags tags_;
    int32_t lastPosition_ = 0;
    int error_ = 0;
    double volume_ = 1.0; // the last figure read or set
    bool volumeSet_ = false; // set while no pipeline existed: for the next one
};

} // namespace sollumo::media
