#include "pipeline.h"

#include "audio_output.h"
#include "backend.h"
#include "kept_output.h"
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

using HooksShare = std::shared_ptr<Pipeline::Hooks>;

Pipeline::Hooks& hooksOf(gpointer share)
{
    return **static_cast<HooksShare*>(share);
}

void dropHooksShare(gpointer share, GClosure* = nullptr)
{
    delete static_cast<HooksShare*>(share);
}

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

[[noreturn]] void fail(const QString& text)
{
    throw EMCIDeviceError(text.isEmpty() ? QStringLiteral("Unknown error code") : text);
}

bool klassHas(GstElementFactory* factory, std::string_view word)
{
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::string_view(klass).find(word) != std::string_view::npos;
}

void refuse(Pipeline::Hooks& hooks, GstElement* element)
{
    hooks.refused = true;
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
    Pipeline::Hooks& hooks = hooksOf(data);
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
        hooks.parser = stream;
    else if (klassHas(factory, "Demuxer") && !klassHas(factory, "Metadata"))
        hooks.container = true;
    else if (klassHas(factory, "Decoder"))
        AudioOutput::shapeDecoder(element);
}

void onSourceSetup(GstElement*, GstElement* source, gpointer data)
{
    GstElementFactory* factory = gst_element_get_factory(source);
    if (!factory || std::string_view(GST_OBJECT_NAME(factory)) != "filesrc")
        refuse(hooksOf(data), source);
}

// The stream's format reaching the output is where a server's sink asks the
// server for a stream, and waits for it.
GstPadProbeReturn onOutputEvent(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_CAPS) {
        int64_t none = 0;
        hooksOf(data).formatAtOutputNs.compare_exchange_strong(none, nowNs());
    }
    return GST_PAD_PROBE_OK;
}

// Reads the bus for the errors of a failed open and returns the best text;
// an error of the output on the way is noted in atOutput.
template <class FromOutput>
QString failureText(GstBus* bus, std::vector<gsth::Error> errors, FromOutput fromOutput, bool& atOutput)
{
    int waitMs = errors.empty() ? kFirstErrorWaitMs : kFurtherErrorWaitMs;
    while (true) {
        gsth::Message m(gst_bus_timed_pop_filtered(bus, GstClockTime(waitMs) * GST_MSECOND, GST_MESSAGE_ERROR));
        if (!m)
            break;
        atOutput = atOutput || fromOutput(m.get());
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

std::unique_ptr<Pipeline> Pipeline::create(const std::string& output)
{
    ensureBackend();
    std::unique_ptr<Pipeline> p(new Pipeline);
    p->playbin_ = gsth::sinkFloating(gst_element_factory_make("playbin", nullptr));
    if (!p->playbin_)
        fail(QString());
    g_object_set(p->playbin_.get(), "flags", kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
    p->output_ = output;
    if (GstElement* sink = AudioOutput::makeSink(p->output_)) {
        p->audioSink_ = gsth::sinkFloating(sink);
        g_object_set(p->playbin_.get(), "audio-sink", outputBin(sink), nullptr);
    }
    p->connectHooks();
    p->watchVolume();
    watchErrors(p->playbin_.get(), p->errorLog_);
    p->bus_.reset(gst_element_get_bus(p->playbin_.get()));
    return p;
}

bool Pipeline::close(const Deadline& deadline)
{
    const auto toReady = [output = gsth::share(audioSink_.get())](GstElement* playbin) {
        return output ? readyKeepingStream(playbin, output.get()) : gst_element_set_state(playbin, GST_STATE_READY);
    };
    if (!bounded(toReady, deadline))
        return false;
    // What the last file left on the bus is no news about the next one.
    gst_bus_set_flushing(bus_.get(), TRUE);
    gst_bus_set_flushing(bus_.get(), FALSE);
    hooks_->parser = BareStream::Other;
    hooks_->container = false;
    hooks_->refused = false;
    hooks_->formatAtOutputNs = 0;
    errorLog_->clear();
    tags_.clear();
    lengthMs_ = 0;
    lengthExact_ = false;
    lengthToCount_ = BareStream::Other;
    parser_.reset();
    places_.reset();
    return true;
}

void Pipeline::open(const std::string& absolutePath, const Deadline& deadlineOfServer, int timeoutMs)
{
    failedAtOutput_ = false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    GError* rawError = nullptr;
    gsth::String uri(g_filename_to_uri(absolutePath.c_str(), nullptr, &rawError));
    gsth::Error uriError(rawError);
    if (!uri)
        fail(uriError ? QString::fromUtf8(uriError->message) : QString());
    g_object_set(playbin_.get(), "uri", uri.get(), nullptr);

    std::vector<gsth::Error> errors;
    // The change reads the file (finding its type happens inside it), so it
    // has the open's limit: a file on a slow share is no server that does not
    // answer. The server's part comes after it, when the output asks for its
    // stream, and has the call's deadline (outputHeld).
    const auto change = bounded([](GstElement* playbin) { return gst_element_set_state(playbin, GST_STATE_PAUSED); },
                                Deadline(std::chrono::milliseconds(timeoutMs)));
    if (!change)
        fail(QStringLiteral("The file did not become ready within %1 seconds").arg(timeoutMs / 1000));
    const GstStateChangeReturn ret = *change;
    bool ready = ret == GST_STATE_CHANGE_SUCCESS || ret == GST_STATE_CHANGE_NO_PREROLL;
    bool failed = ret == GST_STATE_CHANGE_FAILURE;
    // playbin opens the output before it becomes its child, so an output that
    // cannot reach its server posts its error to no bus: it is seen by the
    // output's state, left short of READY.
    if (failed && audioSink_) {
        GstState state = GST_STATE_VOID_PENDING;
        gst_element_get_state(audioSink_.get(), &state, nullptr, 0);
        failedAtOutput_ = state < GST_STATE_READY;
    }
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
            errors = errorLog_->ifOlderThan(kSwallowedErrorGrace);
            failed = !errors.empty();
            if (!failed && outputHeld(deadlineOfServer)) {
                // The file is decoded and the server has not given the output
                // its stream: nothing more is asked of this pipeline, whose
                // streaming thread the server holds.
                lost_ = true;
                failedAtOutput_ = true;
                fail(QStringLiteral("The audio output did not answer"));
            }
            continue;
        }
        if (GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_TAG) {
            tags_.add(m.get());
        } else if (GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_ERROR) {
            failedAtOutput_ = failedAtOutput_ || fromOutput(m.get());
            GError* error = nullptr;
            gst_message_parse_error(m.get(), &error, nullptr);
            errors.emplace_back(error);
            failed = true;
        } else if (GST_MESSAGE_SRC(m.get()) == GST_OBJECT(playbin_.get())) {
            ready = true;
        }
    }
    const auto isFromOutput = [this](GstMessage* m) { return fromOutput(m); };
    if (failed)
        fail(failureText(bus_.get(), std::move(errors), isFromOutput, failedAtOutput_));
    if (!ready)
        fail(QStringLiteral("The file did not become ready within %1 seconds").arg(timeoutMs / 1000));
    if (hooks_->refused)
        fail(failureText(bus_.get(), {}, isFromOutput, failedAtOutput_));
    if (audioSink_) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadlineOfServer.left(kAnswerFloor));
        letGo(audioSink_.get(), GstClockTime(left.count()));
    }

    findLength(absolutePath);
}

Pipeline::~Pipeline()
{
    if (!playbin_)
        return;
    // The playbin goes to the worker, which releases it after any call still
    // held by a stopped server; the hooks and the error log go with the
    // playbin's last reference.
    auto release = [playbin = std::make_shared<gsth::Element>(std::move(playbin_)),
                    output = std::make_shared<gsth::Element>(std::move(audioSink_))] {
        releaseWithOutput(playbin->get(), output->get());
        output->reset();
        playbin->reset();
    };
    if (lost_)
        worker_.post(std::move(release));
    else
        worker_.run(std::move(release), kReleaseLimit);
}

bool Pipeline::fromOutput(GstMessage* message) const
{
    GstObject* source = GST_MESSAGE_SRC(message);
    return audioSink_ && source
        && (source == GST_OBJECT(audioSink_.get()) || gst_object_has_as_ancestor(source, GST_OBJECT(audioSink_.get())));
}

// The output has had the stream's format since before the deadline (and at
// least the floor) without taking it: the server has not answered. A server's
// output takes the format once the server has given it its stream (the pad
// keeps the format only when its element accepted it); from then on the
// preroll is on its way, however slow, and has the open's limit.
bool Pipeline::outputHeld(const Deadline& deadline) const
{
    const int64_t at = hooks_->formatAtOutputNs;
    if (at == 0 || !deadline.passed())
        return false;
    if (const gsth::Object<GstPad> pad{gst_element_get_static_pad(audioSink_.get(), "sink")};
        pad && gst_pad_has_current_caps(pad.get()))
        return false;
    return nowNs() - at >= std::chrono::duration_cast<std::chrono::nanoseconds>(kAnswerFloor).count();
}

int Pipeline::busFd() const
{
    GPollFD fd{};
    gst_bus_get_pollfd(bus_.get(), &fd);
    return fd.fd;
}

bool Pipeline::setPlaying(const Deadline& deadline)
{
    return bounded([](GstElement* playbin) { return gst_element_set_state(playbin, GST_STATE_PLAYING); }, deadline)
               .value_or(GST_STATE_CHANGE_FAILURE)
        != GST_STATE_CHANGE_FAILURE;
}

bool Pipeline::pause(const Deadline& deadline)
{
    const auto ret
        = bounded([](GstElement* playbin) { return gst_element_set_state(playbin, GST_STATE_PAUSED); }, deadline);
    if (!ret || *ret == GST_STATE_CHANGE_FAILURE)
        return false;
    return *ret != GST_STATE_CHANGE_ASYNC || waitForState(deadline);
}

void Pipeline::setPaused()
{
    if (lost_)
        return;
    worker_.post([playbin = gsth::share(playbin_.get())] { gst_element_set_state(playbin.get(), GST_STATE_PAUSED); });
}

// On the caller's thread: waiting for a change under way asks nothing of the
// server, and only the job that made the change can be held by it.
bool Pipeline::waitForState(const Deadline& deadline)
{
    if (lost_)
        return false;
    GstState state = GST_STATE_VOID_PENDING;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.left());
    return gst_element_get_state(playbin_.get(), &state, nullptr, GstClockTime(left.count()))
        != GST_STATE_CHANGE_FAILURE;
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
            return {PipelineEvent::Kind::Error, error ? error->code : -1, fromOutput(m.get())};
        }
        default:
            break;
        }
    }
    return {};
}

// Each connection and the probe own a share of the hooks, released when the
// playbin and the output are finalized, whatever thread is still in a hook.
void Pipeline::connectHooks()
{
    g_signal_connect_data(playbin_.get(), "element-setup", G_CALLBACK(onElementSetup), new HooksShare(hooks_),
                          dropHooksShare, GConnectFlags(0));
    g_signal_connect_data(playbin_.get(), "source-setup", G_CALLBACK(onSourceSetup), new HooksShare(hooks_),
                          dropHooksShare, GConnectFlags(0));
    if (audioSink_ && output_ != kStandInOutput) {
        if (const gsth::Object<GstPad> pad{gst_element_get_static_pad(audioSink_.get(), "sink")})
            gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onOutputEvent, new HooksShare(hooks_),
                              [](gpointer share) { dropHooksShare(share); });
    }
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
    if (hooks_->parser == BareStream::MpegAudio)
        findPlaces(path);
}

} // namespace sollumo::media
