#pragma once
// The playbin of the media device, its bus, and the true length of the file
// it holds: the GStreamer side of MediaPlayer, which keeps the device's modes
// and the transport rules and calls the plain operations below.
//
// One playbin serves one open after another: closing takes it back to READY
// (playback ends, the file is released, the audio output keeps its
// connection to the sound server and its stream there: kept_output.h), and
// the next open sets a new URI and prerolls again into the same stream, which
// saves building the pipeline and asking the sound server for a new stream
// at every track. A playbin that failed to
// open is thrown away, so a half-built chain never carries over.
//
// Opening order: refuse anything but a regular file before GStreamer sees it
// (a FIFO would block inside set_state), build the file URI from the path's
// bytes, then PAUSED and a bounded wait on the bus for ASYNC_DONE or ERROR.
// A failed state change may return before its ERROR reaches the bus and
// errors come in pairs in either order, so after a failure the bus is read a
// little longer and the specific text is preferred to the generic ones.
//
// Every call that can wait on the sound server (state changes, seeks) runs on
// the pipeline's own worker (gst_worker.h) while the caller waits for it until
// the call's deadline. When the job itself has not returned by then, the
// server holds it: the pipeline is lost, the job goes on alone, nothing more
// is asked of the pipeline, and destroying it hands the release to the worker
// without waiting. A job that returned but left a change under way (GStreamer's
// ASYNC) is waited for on the caller's thread until the deadline; a change
// still under way then is slow, not lost, and goes on by itself.
//
// Each job owns a reference on the playbin it works on; the hooks and the
// error log are owned by the signal connections, the pad probe and the
// playbin that call into them, so no streaming thread can outlive them.
//
// Safety hooks run on streaming threads and only set atomic flags or post an
// error; nothing else of the pipeline is touched from there.

#include "backend.h"
#include "gst_handles.h"
#include "length_scan.h"
#include "mpeg_audio_places.h"
#include "gst_worker.h"
#include "tag_collector.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sollumo::media {

// One message from the bus that the device acts on.
struct PipelineEvent {
    enum class Kind {
        None,        // the bus is empty
        EndOfStream,
        Error,       // an error met while playing
        DurationChanged, // GStreamer has a new figure for the length (durationMs)
        VolumeChanged,   // the stream's volume changed (volume()), also from the server's mixer
    };
    Kind kind = Kind::None;
    int code = 0; // Error: GStreamer's error code, -1 when it gave none
    bool fromOutput = false; // Error: posted by the audio output (its server died)
};

class Pipeline {
public:
    // A new playbin with its hooks, in NULL, playing into the named output
    // (audio_output.h). Throws EMCIDeviceError when GStreamer cannot make one.
    static std::unique_ptr<Pipeline> create(const std::string& output);

    // Opens an absolute path (file-system bytes) and waits at most timeoutMs
    // for it to preroll; the server's part (the state change, the stream the
    // output asks for once the file is decoded) may take until the deadline.
    // Once the server has given that stream, the rest of the preroll is under
    // way, however slow, and is waited for within timeoutMs: only an output
    // still waiting for its server at the deadline makes the pipeline lost.
    // Throws EMCIDeviceError with the back end's text; the pipeline is not to
    // be used again then, and failedAtOutput() or lost() tell whether the
    // output was the cause.
    void open(const std::string& absolutePath, const Deadline& deadline, int timeoutMs);

    // Ends playback and releases the file, waiting until the deadline; the
    // pipeline can open again, unless it was lost (false).
    bool close(const Deadline& deadline);

    // Sets the pipeline to NULL (stops playback) and releases it, waiting at
    // most kReleaseLimit, not at all when it is lost.
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    static constexpr std::chrono::milliseconds kReleaseLimit{500};

    // Readable while messages wait on the bus.
    int busFd() const;
    // The length of the open file as known when open returns: exact when
    // lengthIsExact() (the frames were counted), otherwise the estimate from
    // the frames read or GStreamer's figure at that moment, 0 when neither
    // had one.
    int32_t lengthMs() const { return lengthMs_; }
    bool lengthIsExact() const { return lengthExact_; }
    // The stream whose frames give the exact length when counted over the
    // whole file (length_count.h); Other when lengthMs() needs no count.
    BareStream lengthToCount() const { return lengthToCount_; }
    // GStreamer's figure for the length now, or -1 when it has none.
    int32_t durationMs();
    // The audio output it plays into (a factory name).
    const std::string& output() const { return output_; }
    // A job did not return by its deadline: the pipeline is not to be used
    // again.
    bool lost() const { return lost_; }
    // The last open failed at the output: the sink's own error, or the stream
    // it asked the server for did not come by the deadline.
    bool failedAtOutput() const { return failedAtOutput_; }
    // The tags the file declared while it prerolled, known when open returns.
    TrackTags tags() const { return tags_.tags(); }

    // Starts playing, returning as soon as GStreamer has taken the change;
    // false when it refuses or the job did not return by the deadline.
    bool setPlaying(const Deadline& deadline);
    // Pauses, waiting until the deadline for the change to complete; false
    // when it was refused or the job did not return. A change still under way
    // at the deadline completes by itself.
    bool pause(const Deadline& deadline);
    // Asks for the pause, returning at once.
    void setPaused();
    // Waits until the deadline for a state change under way; false when it
    // failed (one still under way is not a failure).
    bool waitForState(const Deadline& deadline);
    // A flushing, accurate seek, waiting until the deadline for it to be
    // taken; false when it was not sent. In bare MPEG audio the place is
    // first found by walking the frame headers (pipeline_seek.cpp), for half
    // of what is left of the deadline at most.
    bool seekTo(int32_t ms, const Deadline& deadline);
    bool seekToStart(const Deadline& deadline) { return seekTo(0, deadline); }
    // The playing position, or -1 when GStreamer cannot tell now.
    int32_t positionMs();

    // The volume of the stream it plays (pipeline_volume.cpp): the output's
    // own volume when it has one (a sound server's stream, whose mixer then
    // shows the same figure), else the playbin's. Read and set on the worker,
    // waiting at most timeoutMs: a server may have to answer. nullopt (false)
    // when the limit ran out, which loses the pipeline like any call.
    std::optional<double> volume(const Deadline& deadline);
    bool setVolume(double volume, const Deadline& deadline);

    // Takes the next message the device acts on off the bus, dropping the
    // others on the way; Kind::None once the bus is empty.
    PipelineEvent popEvent();

    // Flags set from streaming threads by the element hooks.
    struct Hooks {
        std::atomic<BareStream> parser{BareStream::Other}; // the parser that was plugged
        std::atomic<bool> container{false};       // a container demuxer was plugged
        std::atomic<bool> refused{false};         // a network element was refused
        // When the stream's format reached the output (steady clock, ns; 0:
        // not yet): from then on an open waits on the server.
        std::atomic<int64_t> formatAtOutputNs{0};
    };

private:
    Pipeline() = default;
    void connectHooks();
    // Posts VolumeChanged on the bus whenever the output's volume changes.
    void watchVolume();
    GstElement* volumeElement() const;
    void findLength(const std::string& path);
    // For bare MPEG audio: the parser, and the places of its frames.
    void findPlaces(const std::string& path);
    bool fromOutput(GstMessage* message) const;
    bool outputHeld(const Deadline& deadline) const;
    // The audio output inside the playbin, or the playbin itself when the
    // playbin chose its own. Asking the output for the position skips the
    // bin's walk over all its sinks on every query.
    GstElement* positionSource() const { return audioSink_ ? audioSink_.get() : playbin_.get(); }
    // Runs call on the worker with a reference on the playbin, waiting until
    // the deadline; marks the pipeline lost when it has not returned by then.
    template <class F>
    auto bounded(F call, const Deadline& deadline) -> std::optional<decltype(call(nullptr))>;

    std::shared_ptr<Hooks> hooks_ = std::make_shared<Hooks>();
    std::shared_ptr<ErrorLog> errorLog_ = std::make_shared<ErrorLog>();
    TagCollector tags_;
    gsth::Element playbin_;
    gsth::Element audioSink_; // a reference of our own; the playbin holds another
    gsth::Bus bus_;
    int32_t lengthMs_ = 0;
    bool lengthExact_ = false;
    BareStream lengthToCount_ = BareStream::Other;
    // The open file's bare MPEG audio parser and where its frames lie; none
    // for any other file.
    std::shared_ptr<GstElement> parser_;
    std::unique_ptr<MpegAudioPlaces> places_;
    std::string output_;
    GstWorker worker_;
    bool lost_ = false;
    bool failedAtOutput_ = false;
};

// A job on the worker is given at least this long to answer, however little
// is left of its call's deadline.
inline constexpr std::chrono::milliseconds kAnswerFloor{50};

// In the header, for the parts of the pipeline kept in files of their own.
template <class F>
auto Pipeline::bounded(F call, const Deadline& deadline) -> std::optional<decltype(call(nullptr))>
{
    if (lost_)
        return std::nullopt;
    auto result = worker_.call([call = std::move(call), playbin = gsth::share(playbin_.get())] { return call(playbin.get()); },
                               deadline.left(kAnswerFloor));
    lost_ = !result;
    return result;
}

// Message texts of a GStreamer error that say nothing about the cause.
bool isGenericError(const GError* error);

} // namespace sollumo::media
