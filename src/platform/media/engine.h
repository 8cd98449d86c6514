#pragma once
// The back end of the media device as the device sees it: one playbin, its
// transport, and the news on its bus as plain data.
//
// The GStreamer implementation lives in a module of its own
// (libsollumo-gstreamer.so) that the player loads on the first Open, so that
// starting the player maps neither GStreamer nor GObject. Nothing crosses the
// module boundary but this interface, standard library types and the one
// factory function: failures come back as text, which the device raises as
// its own EMCIDeviceError, so no exception has to be understood by both sides.
//
// Thread: the GUI thread only, like the device.

#include <cstdint>
#include <string>

namespace sollumo::media {

// One message from the bus that the device acts on.
struct EngineEvent {
    enum class Kind {
        None,        // the bus is empty
        EndOfStream,
        Error,       // an error met while playing
    };
    Kind kind = Kind::None;
    int code = 0; // Error: the back end's error code, -1 when it gave none
};

class Engine {
public:
    virtual ~Engine() = default;

    // Opens an absolute path (file-system bytes) and waits at most timeoutMs
    // until it is ready, paused at its start. On failure returns false with
    // the back end's text in failure (never empty); the engine is not to be
    // used again then.
    virtual bool open(const std::string& absolutePath, int timeoutMs, std::string& failure) = 0;
    // Ends playback and releases the file; the engine can open again.
    virtual void close() = 0;

    // Readable while events wait on the bus.
    virtual int busFd() const = 0;
    // The true length of the open file, known when open returns.
    virtual int32_t lengthMs() const = 0;

    // Starts playing, returning at once; false when the back end refuses.
    virtual bool setPlaying() = 0;
    // Asks for the pause, returning at once (waitForState completes it).
    virtual void setPaused() = 0;
    // Waits at most timeoutMs for a state change under way; false when it failed.
    virtual bool waitForState(int timeoutMs) = 0;
    // Starts a flushing, accurate seek to the start; false when it was not sent.
    virtual bool seekToStart() = 0;
    // The playing position, or -1 when the back end cannot tell now.
    virtual int32_t positionMs() = 0;

    // Takes the next event the device acts on off the bus, dropping the
    // others on the way; Kind::None once the bus is empty.
    virtual EngineEvent popEvent() = 0;
};

// The factory the module exports: a new engine with its playbin, or nullptr
// with the reason in failure. Never throws.
using CreateEngineFunction = Engine* (*)(std::string& failure);

inline constexpr const char* kEngineModuleName = "libsollumo-gstreamer.so";
inline constexpr const char* kEngineFactorySymbol = "sollumo_create_engine";

} // namespace sollumo::media
