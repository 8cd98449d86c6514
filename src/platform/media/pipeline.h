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
// Safety hooks run on streaming threads and only set atomic flags or post an
// error; nothing else of the pipeline is touched from there.

#include "backend.h"
#include "gst_handles.h"
#include "tag_collector.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace sollumo::media {

// One message from the bus that the device acts on.
struct PipelineEvent {
    enum class Kind {
        None,        // the bus is empty
        EndOfStream,
        Error,       // an error met while playing
    };
    Kind kind = Kind::None;
    int code = 0; // Error: GStreamer's error code, -1 when it gave none
};

class Pipeline {
public:
    // A new playbin with its hooks, in NULL. Throws EMCIDeviceError when
    // GStreamer cannot make one.
    static std::unique_ptr<Pipeline> create();

    // Opens an absolute path (file-system bytes) and waits at most timeoutMs
    // for it to preroll. Throws EMCIDeviceError with the back end's text; the
    // pipeline is not to be used again then.
    void open(const std::string& absolutePath, int timeoutMs);

    // Ends playback and releases the file; the pipeline can open again.
    void close();

    // Sets the pipeline to NULL (stops playback) and releases it.
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Readable while messages wait on the bus.
    int busFd() const;
    // The true length of the open file, known when open returns.
    int32_t lengthMs() const { return lengthMs_; }
    // The tags the file declared while it prerolled, known when open returns.
    TrackTags tags() const { return tags_.tags(); }

    // Starts playing, returning at once; false when GStreamer refuses.
    bool setPlaying();
    // Asks for the pause, returning at once (waitForState completes it).
    void setPaused();
    // Waits at most timeoutMs for a state change under way; false when it failed.
    bool waitForState(int timeoutMs);
    // Starts a flushing, accurate seek to the start; false when it was not sent.
    bool seekToStart();
    // The playing position, or -1 when GStreamer cannot tell now.
    int32_t positionMs();

    // Takes the next message the device acts on off the bus, dropping the
    // others on the way; Kind::None once the bus is empty.
    PipelineEvent popEvent();

    // Flags set from streaming threads by the element hooks.
    struct Hooks {
        std::atomic<bool> mpegAudioParser{false}; // an MPEG audio parser was plugged
        std::atomic<bool> container{false};       // a container demuxer was plugged
        std::atomic<bool> refused{false};         // a network element was refused
    };

private:
    Pipeline() = default;
    void connectHooks();
    void findLength(const std::string& path);
    // The audio output inside the playbin (owned by it), or the playbin
    // itself when the playbin chose its own. Asking the output for the
    // position skips the bin's walk over all its sinks on every query.
    GstElement* positionSource() const { return audioSink_ ? audioSink_ : playbin_.get(); }

    Hooks hooks_;
    ErrorLog errorLog_;
    TagCollector tags_;
    gsth::Element playbin_;
    GstElement* audioSink_ = nullptr; // borrowed: the playbin holds it
    gsth::Bus bus_;
    int32_t lengthMs_ = 0;
};

// Message texts of a GStreamer error that say nothing about the cause.
bool isGenericError(const GError* error);

} // namespace sollumo::media
