#include "backend.h"

#include "gst_handles.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <string_view>

namespace sollumo::media {
namespace {

std::once_flag initOnce;
// Made once inside call_once, read-only afterwards, and never destroyed: the
// hooks read it on streaming threads, and a thread left behind by a pipeline
// that was given up (a file still being typed when its open ran out of time)
// may still plug an element while the process exits, after every static
// object has been destroyed.
const std::set<std::string, std::less<>>* forbidden = nullptr;

constexpr std::array<std::string_view, 6> kNetworkCaps = {
    "application/x-hls",      "application/dash+xml", "application/vnd.ms-sstr+xml",
    "application/sdp",        "application/x-rtsp",   "text/uri-list",
};

bool acceptsNetworkCaps(GstElementFactory* factory)
{
    for (const GList* t = gst_element_factory_get_static_pad_templates(factory); t; t = t->next) {
        auto* tmpl = static_cast<GstStaticPadTemplate*>(t->data);
        if (tmpl->direction != GST_PAD_SINK)
            continue;
        gsth::Caps caps(gst_static_caps_get(&tmpl->static_caps));
        if (!caps || gst_caps_is_any(caps.get()))
            continue;
        for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i) {
            std::string_view name = gst_structure_get_name(gst_caps_get_structure(caps.get(), i));
            if (std::find(kNetworkCaps.begin(), kNetworkCaps.end(), name) != kNetworkCaps.end())
                return true;
        }
    }
    return false;
}

bool reachesNetwork(GstElementFactory* factory)
{
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    if (klass && std::string_view(klass).find("Network") != std::string_view::npos)
        return true;
    if (gst_element_factory_get_uri_type(factory) == GST_URI_SRC) {
        const gchar* const* protocols = gst_element_factory_get_uri_protocols(factory);
        for (; protocols && *protocols; ++protocols)
            if (g_ascii_strcasecmp(*protocols, "file") != 0)
                return true;
    }
    return acceptsNetworkCaps(factory);
}

void setRank(const char* name, guint rank)
{
    gsth::Object<GstPluginFeature> f(
        gst_registry_lookup_feature(gst_registry_get(), name));
    if (f)
        gst_plugin_feature_set_rank(f.get(), rank);
}

// Takes the elements that could reach the network out of autoplugging and
// returns their names.
std::set<std::string, std::less<>> closeNetworkElements()
{
    std::set<std::string, std::less<>> names;
    const gsth::FeatureList list(gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY));
    for (GList* l = list.get(); l; l = l->next) {
        auto* factory = GST_ELEMENT_FACTORY(l->data);
        if (reachesNetwork(factory)) {
            names.emplace(GST_OBJECT_NAME(factory));
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
        }
    }
    return names;
}

GQuark logQuark()
{
    static const GQuark quark = g_quark_from_static_string("sollumo-error-log");
    return quark;
}

gpointer copyLogShare(gpointer share, gpointer)
{
    return share ? new std::shared_ptr<ErrorLog>(*static_cast<std::shared_ptr<ErrorLog>*>(share)) : nullptr;
}

void deleteLogShare(gpointer share)
{
    delete static_cast<std::shared_ptr<ErrorLog>*>(share);
}

// Runs on whatever thread posts a message, before any bin sees it.
void onPostMessage(GObject*, GstClockTime, GstElement* element, GstMessage* message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return;
    gsth::Object<GstObject> top(gst_object_get_parent(GST_OBJECT(element)));
    if (!top)
        return; // an element of no bin: nothing can swallow its error
    while (gsth::Object<GstObject> up{gst_object_get_parent(top.get())})
        top = std::move(up);
    // A copy of the pipeline's share, taken under GLib's lock of the data.
    auto* log = static_cast<std::shared_ptr<ErrorLog>*>(
        g_object_dup_qdata(G_OBJECT(top.get()), logQuark(), copyLogShare, nullptr));
    if (!log)
        return;
    (*log)->add(message);
    deleteLogShare(log);
}

} // namespace

// A tracer only in name: GStreamer's tracing hooks are the one place that
// sees a message before the bins between its element and the bus.
struct SollumoErrorRelay {
    GstTracer parent;
};
struct SollumoErrorRelayClass {
    GstTracerClass parent_class;
};
G_DEFINE_TYPE(SollumoErrorRelay, sollumo_error_relay, GST_TYPE_TRACER)

static void sollumo_error_relay_class_init(SollumoErrorRelayClass*) {}

static void sollumo_error_relay_init(SollumoErrorRelay* self)
{
    gst_tracing_register_hook(GST_TRACER(self), "element-post-message-pre", G_CALLBACK(onPostMessage));
}

void ErrorLog::add(GstMessage* error)
{
    std::lock_guard lock(mutex_);
    if (messages_.empty())
        first_ = std::chrono::steady_clock::now();
    messages_.emplace_back(gst_message_ref(error));
}

void ErrorLog::clear()
{
    std::lock_guard lock(mutex_);
    messages_.clear();
}

std::vector<gsth::Error> ErrorLog::ifOlderThan(std::chrono::milliseconds age)
{
    std::lock_guard lock(mutex_);
    std::vector<gsth::Error> errors;
    if (messages_.empty() || std::chrono::steady_clock::now() - first_ < age)
        return errors;
    for (const auto& m : messages_) {
        GError* e = nullptr;
        gst_message_parse_error(m.get(), &e, nullptr);
        errors.emplace_back(e);
    }
    return errors;
}

void watchErrors(GstElement* pipeline, std::shared_ptr<ErrorLog> log)
{
    g_object_set_qdata_full(G_OBJECT(pipeline), logQuark(), new std::shared_ptr<ErrorLog>(std::move(log)),
                            deleteLogShare);
}

void ensureBackend()
{
    std::call_once(initOnce, [] {
        gst_init(nullptr, nullptr);
        setRank("mpg123audiodec", GST_RANK_PRIMARY);
        forbidden = new std::set<std::string, std::less<>>(closeNetworkElements());
        // Kept for the life of the process: the tracing system holds it.
        gst_object_ref_sink(g_object_new(sollumo_error_relay_get_type(), nullptr));
    });
}

bool isForbiddenFactory(GstElementFactory* factory)
{
    return factory && forbidden && forbidden->count(std::string_view(GST_OBJECT_NAME(factory))) != 0;
}

} // namespace sollumo::media
