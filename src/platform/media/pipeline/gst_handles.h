#pragma once
// Owning handles for the GLib and GStreamer objects the media device holds.
// Each handle releases exactly one reference; adopt() takes over a reference
// the caller already owns (a "transfer full" return), ref() adds one.

#include <gst/gst.h>

#include <memory>
#include <utility>

namespace sollumo::media::gsth {

struct ObjectUnref {
    void operator()(gpointer p) const noexcept { gst_object_unref(p); }
};
struct MessageUnref {
    void operator()(GstMessage* m) const noexcept { gst_message_unref(m); }
};
struct ErrorFree {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct GFree {
    void operator()(gpointer p) const noexcept { g_free(p); }
};
struct CapsUnref {
    void operator()(GstCaps* c) const noexcept { gst_caps_unref(c); }
};
// A list of plugin features with a reference on each (the registry's lists).
struct FeatureListFree {
    void operator()(GList* l) const noexcept { gst_plugin_feature_list_free(l); }
};

template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;
using Element = Object<GstElement>;
using Bus = Object<GstBus>;
using Message = std::unique_ptr<GstMessage, MessageUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;
using String = std::unique_ptr<gchar, GFree>;
using Caps = std::unique_ptr<GstCaps, CapsUnref>;
using FeatureList = std::unique_ptr<GList, FeatureListFree>;

// A reference of its own on an object another thread goes on using (a job on
// the worker, a hook on a streaming thread): copyable, each copy sharing the
// one reference, released with the last copy on whatever thread that is.
template <class T>
std::shared_ptr<T> share(T* object)
{
    if (!object)
        return {};
    gst_object_ref(object);
    return std::shared_ptr<T>(object, ObjectUnref{});
}

// Takes a floating element (gst_element_factory_make) into ownership.
inline Element sinkFloating(GstElement* e)
{
    if (e)
        gst_object_ref_sink(e);
    return Element(e);
}

} // namespace sollumo::media::gsth
