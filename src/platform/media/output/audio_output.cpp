#include "audio_output.h"

#include "gst_handles.h"

#include <gst/audio/gstaudiodecoder.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <sys/stat.h>

namespace sollumo::media {
namespace {

constexpr std::chrono::milliseconds kHeldProbeGrace{150};

// What a server's output asks its server to hold, and the least it asks for
// at a time, in microseconds (see the header).
constexpr gint64 kBufferTime = 700000;
constexpr gint64 kLatencyTime = 100000;

constexpr Response respond(Failure failure)
{
    switch (failure) {
    case Failure::File:
        return {false, false};
    case Failure::OutputRefused:
    case Failure::NoAnswer:
        return {true, true};
    case Failure::OutputDied:
        return {true, false};
    }
    return {true, false};
}

// Runs on the probe's thread, where a stopped server may hold it.
bool sinkOpens(GstElementFactory* factory)
{
    const gsth::Element sink = gsth::sinkFloating(gst_element_factory_create(factory, nullptr));
    if (!sink)
        return false;
    const bool ok = gst_element_set_state(sink.get(), GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
    // A server's sink may open on a connection that another sink of the
    // process already holds, without a word to the server; asking for the
    // device's name is a round trip, which a server that has stopped
    // answering does not make.
    if (ok && g_object_class_find_property(G_OBJECT_GET_CLASS(sink.get()), "device-name")) {
        gchar* name = nullptr;
        g_object_get(sink.get(), "device-name", &name, nullptr);
        g_free(name);
    }
    gst_element_set_state(sink.get(), GST_STATE_NULL);
    return ok;
}

// What every probe answers when a test named an output; empty: none named.
// Never destroyed: a probe's thread reads it, and one held by a stopped
// server may still start reading while the process exits.
struct AnswerForTests {
    std::mutex mutex;
    std::string output;
};

AnswerForTests& answerForTests()
{
    static auto* answer = new AnswerForTests;
    return *answer;
}

std::string probeOutputs()
{
    {
        AnswerForTests& answer = answerForTests();
        const std::lock_guard lock(answer.mutex);
        if (!answer.output.empty())
            return answer.output;
    }
    const gsth::FeatureList list(g_list_sort(
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO,
                                              GST_RANK_MARGINAL),
        gst_plugin_feature_rank_compare_func));
    struct stat st {};
    const bool soundDevices = ::stat("/dev/snd", &st) == 0 || ::stat("/dev/dsp", &st) == 0;
    for (GList* l = list.get(); l; l = l->next) {
        auto* factory = GST_ELEMENT_FACTORY(l->data);
        const std::string_view name = GST_OBJECT_NAME(factory);
        // With no sound hardware only a sound server can play; probing the
        // sinks that open hardware would fill standard error with complaints.
        if (!soundDevices && name != "pulsesink" && name != "pipewiresink" && name != "jackaudiosink")
            continue;
        const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        if (!klass || std::string_view(klass).find("Sink") == std::string_view::npos
            || std::string_view(klass).find("Audio") == std::string_view::npos)
            continue;
        if (sinkOpens(factory))
            return std::string(name);
    }
    return std::string(kStandInOutput);
}

} // namespace

// Owned jointly by the choice and the probe's thread, which may outlive it.
struct AudioOutput::Probe {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::string> answer;
    // No call waits for the probe past this.
    const Deadline::Clock::time_point waitUntil = Deadline::Clock::now() + kProbeLimit;
};

AudioOutput::AudioOutput() = default;
AudioOutput::~AudioOutput() = default;

const std::string& AudioOutput::choose(const Deadline& deadline)
{
    if (!chooseAgain_ && !chosen_.empty())
        return chosen_;
    const bool held = probe_ != nullptr;
    startProbe();
    // A held probe that found no output may have been overtaken by a server
    // that came up since: that answer is asked again.
    if (takeAnswer(deadline) && held && chosen_ == kStandInOutput) {
        startProbe();
        takeAnswer(deadline);
    }
    return chosen_;
}

void AudioOutput::startProbe()
{
    if (probe_)
        return;
    probe_ = std::make_shared<Probe>();
    std::thread([probe = probe_] {
        std::string output = probeOutputs();
        const std::lock_guard lock(probe->mutex);
        probe->answer = std::move(output);
        probe->answered.notify_all();
    }).detach();
}

bool AudioOutput::takeAnswer(const Deadline& deadline)
{
    // A probe past its limit is still given a moment at each call: a server
    // that answers again (thawed) answers the held probe within it.
    const auto until = std::max(probe_->waitUntil, Deadline::Clock::now() + kHeldProbeGrace);
    std::unique_lock lock(probe_->mutex);
    probe_->answered.wait_until(lock, std::min(deadline.end(), until), [&] { return probe_->answer.has_value(); });
    if (!probe_->answer) {
        chosen_ = std::string(kStandInOutput);
        chooseAgain_ = true;
        return false;
    }
    chosen_ = std::move(*probe_->answer);
    lock.unlock();
    probe_.reset();
    chooseAgain_ = chosen_ == kStandInOutput;
    return true;
}

Response AudioOutput::failed(Failure failure)
{
    const Response response = respond(failure);
    if (response.chooseAgain)
        chooseAgain_ = true;
    return response;
}

bool AudioOutput::probing() const
{
    return probe_ != nullptr;
}

void AudioOutput::answerProbesWith(std::string output)
{
    AnswerForTests& answer = answerForTests();
    const std::lock_guard lock(answer.mutex);
    answer.output = std::move(output);
}

GstElement* AudioOutput::makeSink(const std::string& output)
{
    GstElement* sink = gst_element_factory_make(output.c_str(), nullptr);
    if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "buffer-time"))
        g_object_set(sink, "buffer-time", kBufferTime, "latency-time", kLatencyTime, nullptr);
    // Never the server's time but once, as a stream starts (see the header).
    if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "slave-method"))
        gst_util_set_object_arg(G_OBJECT(sink), "slave-method", "none");
    if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "provide-clock"))
        g_object_set(sink, "provide-clock", FALSE, nullptr);
    if (sink && output == kStandInOutput) {
        // No sound device: a null output that still keeps the clock, so
        // positions advance in real time as they would with sound.
        g_object_set(sink, "sync", TRUE, nullptr);
    }
    return sink;
}

void AudioOutput::shapeDecoder(GstElement* element)
{
    // GstAudioDecoder's "min-latency": it gathers its output until it holds
    // that much (nanoseconds). Decoders of other kinds lack it.
    if (GST_IS_AUDIO_DECODER(element))
        g_object_set(element, "min-latency",
                     gint64(std::chrono::duration_cast<std::chrono::nanoseconds>(kDecodedPiece).count()), nullptr);
}

} // namespace sollumo::media
