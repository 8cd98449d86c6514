#include "audio_output.h"

#include "gst_handles.h"
#include "gst_worker.h"

#include <memory>
#include <sys/stat.h>

namespace sollumo::media {
namespace {

std::string chosen;
bool chosenFailed = false;

bool sinkOpens(GstElementFactory* factory)
{
    auto sink = std::make_shared<gsth::Element>(gsth::sinkFloating(gst_element_factory_create(factory, nullptr)));
    if (!*sink)
        return false;
    // A worker of its own, so that a probe a stopped server holds goes on
    // alone and the next one does not queue behind it.
    GstWorker worker;
    const auto opened = worker.call(
        [sink] {
            const bool ok = gst_element_set_state(sink->get(), GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
            // A server's sink may open on a connection that another sink of
            // the process already holds, without a word to the server; asking
            // for the device's name is a round trip, which a server that has
            // stopped answering does not make.
            if (ok && g_object_class_find_property(G_OBJECT_GET_CLASS(sink->get()), "device-name")) {
                gchar* name = nullptr;
                g_object_get(sink->get(), "device-name", &name, nullptr);
                g_free(name);
            }
            gst_element_set_state(sink->get(), GST_STATE_NULL);
            return ok;
        },
        kProbeLimit);
    return opened.value_or(false);
}

std::string probeOutputs()
{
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

const std::string& chooseAudioOutput()
{
    if (chosen.empty() || chosen == kStandInOutput || chosenFailed) {
        chosen = probeOutputs();
        chosenFailed = false;
    }
    return chosen;
}

void reportAudioOutputFailed()
{
    chosenFailed = true;
}

GstElement* makeAudioSink(const std::string& output)
{
    GstElement* sink = gst_element_factory_make(output.c_str(), nullptr);
    if (sink && output == kStandInOutput) {
        // No sound device: a null output that still keeps the clock, so
        // positions advance in real time as they would with sound.
        g_object_set(sink, "sync", TRUE, nullptr);
    }
    return sink;
}

} // namespace sollumo::media
