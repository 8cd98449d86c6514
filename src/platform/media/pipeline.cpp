#include "pipeline.h"

#include "audio_output.h"
#include "backend.h"
#include "volume_message.h"

#include "exceptions.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

namespace sollumo::media {
namespace {

using Clock = std::chrono::steady_clock;

int32_t toMs(gint64 t)
{
    return int32_t(std::clamp<gint64>(t / GST_MSECOND, 0, INT32_MAX));
}

// playbin's "flags": audio only, with software volume. No video or
// subtitles: the player gives no window to a picture track.
constexpr guint kPlayFlagAudio = 1u << 1;
constexpr guint kPlayFlagSoftVolume = 1u << 4;
// decodebin's GstAutoplugSelectResult (not in the public headers).
constexpr gint kAutoplugSkip = 2;

// How long the bus is read after a failure for the error that explains it.
constexpr int kFirstErrorWaitMs = 500;
constexpr int kFurtherErrorWaitMs = 60;
// An error that no bin passed on fails the open when the pipeline has not
// become ready this long after it: decodebin, had it recovered by trying
// another element, would have been ready well within it.
constexpr std::chrono::milliseconds kSwallowedErrorGrace{400};
constexpr std::chrono::milliseconds kSwallowedErrorCheck{50};
// The device's limit for a state change, for the release on destruction.
constexpr int kReleaseLimitMs = 2000;

[[noreturn]] void fail(const QString& text)
{
    throw EMCIDeviceError(text.isEmpty() ? QStringLiteral("Unknown error code") : text);
}

bool klassHas(GstElementFactory* factory, std::string_view word)
{
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::string_view(klass).find(word) != std::string_view::npos;
}

void refuse(Pipeline::Hooks* hooks, GstElement* element)
{
    hooks->refused = true;
    const gsth::Error error(g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_AUTHORIZED,
                                                "This file asks for network access, which the player never uses."));
    // The message copies the error.
    gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error.get(), nullptr));
}

gint onAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer)
{
    return isForbiddenFactory(factory) ? kAutoplugSkip : 0;
}

void onElementSetup(GstElement*, GstElement* element, gpointer data)
{
    auto* hooks = static_cast<Pipeline::Hooks*>(data);
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return;
    if (isForbiddenFactory(factory)) {
        refuse(hooks, element);
        return;
    }
    const std::string_view name = GST_OBJECT_NAME(factory);
    if (name == "decodebin")
        g_signal_connect(element, "autoplug-select", G_CALLBACK(onAutoplugSelect), nullptr);
    else if (const BareStream stream = streamParsedBy(name); stream != BareStream::Other)
        hooks->parser = stream;
    else if (klassHas(factory, "Demuxer") && !klassHas(factory, "Metadata"))
        hooks->container = true;
}

void onSourceSetup(GstElement*, GstElement* source, gpointer data)
{
    GstElementFactory* factory = gst_element_get_factory(source);
    if (!factory || std::string_view(GST_OBJECT_NAME(factory)) != "filesrc")
        refuse(static_cast<Pipeline::Hooks*>(data), source);
}

// Reads the bus for the errors of a failed open and returns the best text.
QString failureText(GstBus* bus, std::vector<gsth::Error> errors)
{
    int waitMs = errors.empty() ? kFirstErrorWaitMs : kFurtherErrorWaitMs;
    while (true) {
        gsth::Message m(gst_bus_timed_pop_filtered(bus, GstClockTime(waitMs) * GST_MSECOND, GST_MESSAGE_ERROR));
        if (!m)
            break;
        GError* error = nullptr;
        gst_message_parse_error(m.get(), &error, nullptr);
        errors.emplace_back(error);
        waitMs = kFurtherErrorWaitMs;
    }
    for (const auto& e : errors)
        if (e && !isGenericError(e.get()))
            return QString::fromUtf8(e->message);
    return errors.empty() || !errors.front() ? QString() : QString::fromUtf8(errors.front()->message);
}

} // namespace

bool isGenericError(const GError* error)
{
    return (error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_FAILED)
        || (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_STATE_CHANGE)
        || !error->message || !*error->message;
}

std::unique_ptr<Pipeline> Pipeline::create()
{
    ensureBackend();
    std::unique_ptr<Pipeline> p(new Pipeline);
    p->playbin_ = gsth::sinkFloating(gst_element_factory_make("playbin", nullptr));
    if (!p->playbin_)
        fail(QString());
    g_object_set(p->playbin_.get(), "flags", kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
    p->output_ = chooseAudioOutput();
    if (GstElement* sink = makeAudioSink(p->output_)) {
        g_object_set(p->playbin_.get(), "audio-sink", sink, nullptr);
        p->audioSink_ = sink;
    }
    p->connectHooks();
    p->watchVolume();
    watchErrors(p->playbin_.get(), &p->errorLog_);
    p->bus_.reset(gst_element_get_bus(p->playbin_.get()));
    return p;
}

bool Pipeline::close(int timeoutMs)
{
    GstElement* playbin = playbin_.get();
    if (!bounded([playbin] { return gst_element_set_state(playbin, GST_STATE_READY); }, timeoutMs))
        return false;
    // What the last file left on the bus is no news about the next one.
    gst_bus_set_flushing(bus_.get(), TRUE);
    gst_bus_set_flushing(bus_.get(), FALSE);
    hooks_->parser = BareStream::Other;
    hooks_->container = false;
    hooks_->refused = false;
    errorLog_.clear();
    tags_.clear();
    lengthMs_ = 0;
    lengthExact_ = false;
    lengthToCount_ = BareStream::Other;
    return true;
}

void Pipeline::open(const std::string& absolutePath, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    GError* rawError = nullptr;
    gsth::String uri(g_filename_to_uri(absolutePath.c_str(), nullptr, &rawError));
    gsth::Error uriError(rawError);
    if (!uri)
        fail(uriError ? QString::fromUtf8(uriError->message) : QString());
    g_object_set(playbin_.get(), "uri", uri.get(), nullptr);

    std::vector<gsth::Error> errors;
    GstElement* playbin = playbin_.get();
    const auto change = bounded([playbin] { return gst_element_set_state(playbin, GST_STATE_PAUSED); }, timeoutMs);
    const GstStateChangeReturn ret = change.value_or(GST_STATE_CHANGE_ASYNC);
    bool ready = ret == GST_STATE_CHANGE_SUCCESS || ret == GST_STATE_CHANGE_NO_PREROLL;
    bool failed = ret == GST_STATE_CHANGE_FAILURE;
    while (!ready && !failed) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        // Read in slices, to notice an error that never reaches the bus.
        const auto slice = std::min<std::chrono::nanoseconds>(left, kSwallowedErrorCheck);
        gsth::Message m(gst_bus_timed_pop_filtered(
            bus_.get(), GstClockTime(slice.count()),
            GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_TAG)));
        if (!m) {
            errors = errorLog_.ifOlderThan(kSwallowedErrorGrace);
            failed = !errors.empty();
            continue;
        }
        if (GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_TAG) {
            tags_.add(m.get());
        } else if (GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(m.get(), &error, nullptr);
            errors.emplace_back(error);
            failed = true;
        } else if (GST_MESSAGE_SRC(m.get()) == GST_OBJECT(playbin_.get())) {
            ready = true;
        }
    }
    if (failed)
        fail(failureText(bus_.get(), std::move(errors)));
    if (!ready)
        fail(QStringLiteral("The file did not become ready within %1 seconds").arg(timeoutMs / 1000));
    if (hooks_->refused)
        fail(failureText(bus_.get(), {}));

    findLength(absolutePath);
}

Pipeline::~Pipeline()
{
    if (!playbin_)
        return;
    g_signal_handlers_disconnect_by_data(playbin_.get(), hooks_.get());
    unwatchErrors(playbin_.get());
    // The playbin goes to the worker, which releases it after any call still
    // held by a stopped server.
    auto release = [playbin = std::make_shared<gsth::Element>(std::move(playbin_)), hooks = hooks_] {
        gst_element_set_state(playbin->get(), GST_STATE_NULL);
        playbin->reset();
    };
    if (lost_)
        worker_.post(std::move(release));
    else
        worker_.run(std::move(release), std::chrono::milliseconds(kReleaseLimitMs));
}

int Pipeline::busFd() const
{
    GPollFD fd{};
    gst_bus_get_pollfd(bus_.get(), &fd);
    return fd.fd;
}

bool Pipeline::setPlaying(int timeoutMs)
{
    GstElement* playbin = playbin_.get();
    return bounded([playbin] { return gst_element_set_state(playbin, GST_STATE_PLAYING); }, timeoutMs)
               .value_or(GST_STATE_CHANGE_FAILURE)
        != GST_STATE_CHANGE_FAILURE;
}

void Pipeline::setPaused()
{
    if (lost_)
        return;
    GstElement* playbin = playbin_.get();
    worker_.post([playbin] { gst_element_set_state(playbin, GST_STATE_PAUSED); });
}

// Queued after the change it waits for, so the limit covers both.
bool Pipeline::waitForState(int timeoutMs)
{
    GstElement* playbin = playbin_.get();
    const auto ret = bounded(
        [playbin, timeoutMs] {
            GstState state = GST_STATE_VOID_PENDING;
            return gst_element_get_state(playbin, &state, nullptr, GstClockTime(timeoutMs) * GST_MSECOND);
        },
        timeoutMs);
    return ret.value_or(GST_STATE_CHANGE_FAILURE) != GST_STATE_CHANGE_FAILURE;
}

bool Pipeline::seekTo(int32_t ms, int timeoutMs)
{
    GstElement* playbin = playbin_.get();
    // Always flushing: a non-flushing seek in PAUSED deadlocks on Ogg Vorbis.
    return bounded(
               [playbin, ms] {
                   return gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                                  GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                                  gint64(ms) * GST_MSECOND)
                       != FALSE;
               },
               timeoutMs)
        .value_or(false);
}

int32_t Pipeline::positionMs()
{
    if (lost_)
        return -1;
    gint64 t = 0;
    if (gst_element_query_position(positionSource(), GST_FORMAT_TIME, &t) && t >= 0)
        return toMs(t);
    return -1;
}

PipelineEvent Pipeline::popEvent()
{
    while (gsth::Message m{gst_bus_pop(bus_.get())}) {
        switch (GST_MESSAGE_TYPE(m.get())) {
        case GST_MESSAGE_EOS:
            return {PipelineEvent::Kind::EndOfStream, 0};
        case GST_MESSAGE_DURATION_CHANGED:
            return {PipelineEvent::Kind::DurationChanged, 0};
        case GST_MESSAGE_APPLICATION:
            if (isVolumeMessage(m.get()))
                return {PipelineEvent::Kind::VolumeChanged, 0};
            break;
        case GST_MESSAGE_ERROR: {
            GError* raw = nullptr;
            gst_message_parse_error(m.get(), &raw, nullptr);
            const gsth::Error error(raw);
            GstObject* source = GST_MESSAGE_SRC(m.get());
            const bool fromOutput = audioSink_ && source
                && (source == GST_OBJECT(audioSink_) || gst_object_has_as_ancestor(source, GST_OBJECT(audioSink_)));
            return {PipelineEvent::Kind::Error, error ? error->code : -1, fromOutput};
        }
        default:
            break;
        }
    }
    return {};
}

void Pipeline::connectHooks()
{
    g_signal_connect(playbin_.get(), "element-setup", G_CALLBACK(onElementSetup), hooks_.get());
    g_signal_connect(playbin_.get(), "source-setup", G_CALLBACK(onSourceSetup), hooks_.get());
}

int32_t Pipeline::durationMs()
{
    gint64 duration = 0;
    if (gst_element_query_duration(playbin_.get(), GST_FORMAT_TIME, &duration) && duration >= 0)
        return toMs(duration);
    return -1;
}

// A bare stream whose frames give their playing time is counted: GStreamer
// guesses the length of MPEG audio without an info header from the first
// frames' bit rate, and knows none for ADTS or a FLAC file without a total
// until it has played a while. Here only as far as a bounded read goes; the
// device counts the rest off the window's thread.
void Pipeline::findLength(const std::string& path)
{
    lengthMs_ = std::max(durationMs(), 0);
    if (hooks_->container)
        return;
    const LengthAtOpen found = lengthAtOpen(hooks_->parser, path, lengthMs_);
    lengthMs_ = int32_t(std::min<int64_t>(found.ms, INT32_MAX));
    lengthExact_ = found.exact;
    lengthToCount_ = found.toCount ? hooks_->parser.load() : BareStream::Other;
}

} // namespace sollumo::media
