/*
 * Adapts a Pipeline to the Engine interface, so that the device sees plain integers, booleans and
 * text. Creation and opening go through asText, which turns exceptions into a failure string; the
 * transport calls act on the pipeline's element directly. setPaused and seekToStart only start a
 * change, which waitForState then waits for, while popEvent reduces bus messages to end of stream,
 * error or none.
 */
#include "gst_engine.h"

#include "pipeline.h"

#include "exceptions.h"

#include <algorithm>
#include <memory>
#include <new>

namespace sollumo::media {
namespace {

int32_t toMs(gint64 t)
{
    // Nanoseconds are cut, not rounded, to whole milliseconds: 1,999,999 ns gives 1. The clamp
    // comes before the cast, so a time beyond about 24.8 days gives INT32_MAX instead of wrapping.
    return int32_t(std::clamp<gint64>(t / GST_MSECOND, 0, INT32_MAX));
}

// The pipeline raises EMCIDeviceError; this side of the module boundary turns
// every failure into text (see engine.h).
template <class F>
bool asText(std::string& failure, F&& f) noexcept
{
    try {
        f();
        return true;
    } catch (const Exception& e) {
        failure = e.message().toStdString();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
    }
    if (failure.empty())
        failure = "Unknown error code";
    return false;
}

class GstEngine final : public Engine {
public:
    explicit GstEngine(std::unique_ptr<Pipeline> pipeline) : pipeline_(std::move(pipeline)) {}

    bool open(const std::string& absolutePath, int timeoutMs, std::string& failure) override
    {
        return asText(failure, [&] { pipeline_->open(absolutePath, timeoutMs); });
    }

    void close() override { pipeline_->close(); }
    int busFd() const override { return pipeline_->busFd(); }
    int32_t lengthMs() const override { return pipeline_->lengthMs(); }

    bool setPlaying() override
    {
        return gst_element_set_state(pipeline_->element(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }

    void setPaused() override { gst_element_set_state(pipeline_->element(), GST_STATE_PAUSED); }

    bool waitForState(int timeoutMs) override
    {
        GstState state = GST_STATE_VOID_PENDING;
        // Only an outright failure gives false. A change still under way when the time runs out
        // comes back as GST_STATE_CHANGE_ASYNC and so gives true.
        return gst_element_get_state(pipeline_->element(), &state, nullptr, GstClockTime(timeoutMs) * GST_MSECOND)
            != GST_STATE_CHANGE_FAILURE;
    }

    bool seekToStart() override
    {
        // Always flushing: a non-flushing seek in PAUSED deadlocks on Ogg Vorbis.
        return gst_element_seek_simple(pipeline_->element(), GST_FORMAT_TIME,
                                       GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0);
    }

    int32_t positionMs() override
    {
        gint64 t = 0;
        if (gst_element_query_position(pipeline_->positionSource(), GST_FORMAT_TIME, &t) && t >= 0)
            return toMs(t);
        return -1;
    }

    EngineEvent popEvent() override
    {
        while (gsth::Message m{gst_bus_pop(pipeline_->bus())}) {
            switch (GST_MESSAGE_TYPE(m.get())) {
            case GST_MESSAGE_EOS:
                return {EngineEvent::Kind::EndOfStream, 0};
            case GST_MESSAGE_ERROR: {
                GError* raw = nullptr;
                gst_message_parse_error(m.get(), &raw, nullptr);
                gsth::Error error(raw);
                return {EngineEvent::Kind::Error, error ? error->code : -1};
            }
            default:
                break;
            }
        }
        return {};
    }

private:
    std::unique_ptr<Pipeline> pipeline_;
};

} // namespace

Engine* createGstEngine(std::string& failure) noexcept
{
    Engine* engine = nullptr;
    // If create or the constructor throws, engine stays null and failure holds the reason. On
    // success the caller owns the raw pointer.
    asText(failure, [&] { engine = new GstEngine(Pipeline::create()); });
    return engine;
}

} // namespace sollumo::media
