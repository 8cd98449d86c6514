#pragma once
// The playbin of the media device, its bus, and the true length of the file
// it holds: the GStreamer side of MediaPlayer, which keeps the device's modes
// and the transport rules and calls the plain operations below.
//
// One playbin serves one open after another: closing takes it back to READY
// (playback ends, the file is released, the audio output stays open), and the
// next open sets a new URI and prerolls again, which saves building the
// pipeline and reconnecting to the sound server at every track. A playbin
// that failed to open is thrown away, so a half-built chain never carries
// over.
//
// Opening order: refuse anything but a regular file before GStreamer sees it
// (a FIFO would block inside set_state), build the file URI from the path's
// bytes, then PAUSED and a bounded wait on the bus for ASYNC_DONE or ERROR.
// A failed state change may return before its ERROR reaches the bus and
// errors come in pairs in either order, so after a failure the bus is read a
// little longer and the specific text is preferred to the generic ones.
//
// Every call that can wait on the sound server (state changes, seeks) runs on
// the pipeline's own worker (gst_worker.h) while the caller waits for it with
// a limit. When a limit runs out the pipeline is lost: the call goes on alone,
// nothing more is asked of the pipeline, and destroying it hands the release
// to the worker without waiting.
//
// Safety hooks run on streaming threads and only set atomic flags or post an
// error; nothing else of the pipeline is touched from there.

#include "backend.h"
#include "gst_handles.h"
#include "length_scan.h"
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
    // A new playbin with its hooks, in NULL, playing into the audio output
    // chosen now (audio_output.h). Throws EMCIDeviceError when GStreamer
    // cannot make one.
    static std::unique_ptr<Pipeline> create();

    // Opens an absolute path (file-system bytes) and waits at most timeoutMs
    // for it to preroll. Throws EMCIDeviceError with the back end's text; the
    // pipeline is not to be used again then.
    void open(const std::string& absolutePath, int timeoutMs);

    // Ends playback and releases the file, waiting at most timeoutMs; the
    // pipeline can open again, unless it was lost (false).
    bool close(int timeoutMs);

    // Sets the pipeline to NULL (stops playback) and releases it, waiting at
    // most the device's limit for a state change, not at all when it is lost.
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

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
    // A call ran out of its limit: the pipeline is not to be used again.
    bool lost() const { return lost_; }
    // The tags the file declared while it prerolled, known when open returns.
    TrackTags tags() const { return tags_.tags(); }

    // Starts playing, returning as soon as GStreamer has taken the change (at
    // most timeoutMs); false when it refuses or the limit ran out.
    bool setPlaying(int timeoutMs);
    // Asks for the pause, returning at once (waitForState completes it).
    void setPaused();
    // Waits at most timeoutMs for a state change under way; false when it failed.
    bool waitForState(int timeoutMs);
    // A flushing, accurate seek, waiting at most timeoutMs for it to be taken;
    // false when it was not sent.
    bool seekTo(int32_t ms, int timeoutMs);
    bool seekToStart(int timeoutMs) { return seekTo(0, timeoutMs); }
    // The playing position, or -1 when GStreamer cannot tell now.
    int32_t positionMs();

    // The volume of the stream it plays (pipeline_volume.cpp): the output's
    // own volume when it has one (a sound server's stream, whose mixer then
    // shows the same figure), else the playbin's. Read and set on the worker,
    // waiting at most timeoutMs: a server may have to answer. nullopt (false)
    // when the limit ran out, which loses the pipeline like any call.
    std::optional<double> volume(int timeoutMs);
    bool setVolume(double volume, int timeoutMs);

    // Takes the next message the device acts on off the bus, dropping the
    // others on the way; Kind::None once the bus is empty.
    PipelineEvent popEvent();

    // Flags set from streaming threads by the element hooks.
    struct Hooks {
        std::atomic<BareStream> parser{BareStream::Other}; // the parser that was plugged
        std::atomic<bool> container{false};       // a container demuxer was plugged
        std::atomic<bool> refused{false};         // a network element was refused
    };

private:
    Pipeline() = default;
    void connectHooks();
    // Posts VolumeChanged on the bus whenever the output's volume changes.
    void watchVolume();
    GstElement* volumeElement() const;
    void findLength(const std::string& path);
    // The audio output inside the playbin (owned by it), or the playbin
    // itself when the playbin chose its own. Asking the output for the
    // position skips the bin's walk over all its sinks on every query.
    GstElement* positionSource() const { return audioSink_ ? audioSink_ : playbin_.get(); }
    // Runs call on the worker, waiting at most timeoutMs; marks the pipeline
    // lost when the limit runs out.
    template <class F>
    auto bounded(F call, int timeoutMs) -> std::optional<decltype(call())>;

    // Shared with the release of a lost pipeline, whose streaming threads may
    // still run.
    std::shared_ptr<Hooks> hooks_ = std::make_shared<Hooks>();
    ErrorLog errorLog_;
    TagCollector tags_;
    gsth::Element playbin_;
    GstElement* audioSink_ = nullptr; // borrowed: the playbin holds it
    gsth::Bus bus_;
    int32_t lengthMs_ = 0;
    bool lengthExact_ = false;
    BareStream lengthToCount_ = BareStream::Other;
    std::string output_;
    GstWorker worker_;
    bool lost_ = false;
};

// In the header, for the parts of the pipeline kept in files of their own.
template <class F>
auto Pipeline::bounded(F call, int timeoutMs) -> std::optional<decltype(call())>
{
    if (lost_)
        return std::nullopt;
    auto result = worker_.call(std::move(call), std::chrono::milliseconds(timeoutMs));
    lost_ = !result;
    return result;
}

// Message texts of a GStreamer error that say nothing about the cause.
bool isGenericError(const GError* error);

} // namespace sollumo::media
