#pragma once
// One opened file: a playbin prerolled at the start of a regular file, its bus
// and the true length of its media. The transport lives in MediaPlayer.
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

#include "gst_handles.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace sollumo::media {

class Pipeline {
public:
    // Opens an absolute path (file-system bytes) and waits at most timeoutMs
    // for it to preroll. Throws EMCIDeviceError with the back end's text.
    static std::unique_ptr<Pipeline> open(const std::string& absolutePath, int timeoutMs);

    // Sets the pipeline to NULL (stops playback) and releases it.
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    GstElement* element() const { return playbin_.get(); }
    GstBus* bus() const { return bus_.get(); }
    int busFd() const;
    int32_t lengthMs() const { return lengthMs_; }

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

    Hooks hooks_;
    gsth::Element playbin_;
    gsth::Bus bus_;
    int32_t lengthMs_ = 0;
};

// Message texts of a GStreamer error that say nothing about the cause.
bool isGenericError(const GError* error);

} // namespace sollumo::media
