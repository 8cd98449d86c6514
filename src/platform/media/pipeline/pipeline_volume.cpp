// The volume of the stream a pipeline plays. With a sound server's output the
// figure is the server's own volume of the player's stream: what its mixer
// shows and changes, and what the server remembers for the player between
// runs; nothing of it is kept here. The output tells of a change, its own or
// the mixer's, by a notify from one of its threads; the hook only posts a
// message on the bus, which the device reads on the GUI thread.
//
// The figure is on the cubic scale that mixers show and move (50% is a
// stream volume of 0.5^3 in amplitude, as GStreamer's stream-volume
// interface calls it CUBIC), while the elements' "volume" properties are
// linear amplitudes.

#include "pipeline.h"

#include "volume_message.h"

#include <algorithm>
#include <cmath>

namespace sollumo::media {
namespace {

constexpr const char* kVolumeMessage = "sollumo-volume-changed";

void onVolumeNotify(GObject* element, GParamSpec*, gpointer)
{
    gst_element_post_message(GST_ELEMENT(element),
                             gst_message_new_application(GST_OBJECT(element), gst_structure_new_empty(kVolumeMessage)));
}

double cubicFromLinear(double linear)
{
    return std::cbrt(std::max(linear, 0.0));
}

double linearFromCubic(double cubic)
{
    return cubic * cubic * cubic;
}

bool hasVolume(GstElement* element)
{
    return element && g_object_class_find_property(G_OBJECT_GET_CLASS(element), "volume");
}

} // namespace

bool isVolumeMessage(GstMessage* message)
{
    const GstStructure* s = gst_message_get_structure(message);
    return s && gst_structure_has_name(s, kVolumeMessage);
}

// The output's own volume where it has one; the playbin's (its software
// volume) otherwise.
GstElement* Pipeline::volumeElement() const
{
    return hasVolume(audioSink_.get()) ? audioSink_.get() : playbin_.get();
}

void Pipeline::watchVolume()
{
    if (hasVolume(audioSink_.get()))
        g_signal_connect(audioSink_.get(), "notify::volume", G_CALLBACK(onVolumeNotify), nullptr);
}

std::optional<double> Pipeline::volume(const Deadline& deadline)
{
    // The job holds its own reference on the element it reads.
    return bounded(
        [element = gsth::share(volumeElement())](GstElement*) {
            gdouble v = 1.0;
            g_object_get(element.get(), "volume", &v, nullptr);
            return cubicFromLinear(v);
        },
        deadline);
}

bool Pipeline::setVolume(double volume, const Deadline& deadline)
{
    return bounded(
               [element = gsth::share(volumeElement()), volume](GstElement*) {
                   g_object_set(element.get(), "volume", gdouble(linearFromCubic(volume)), nullptr);
                   return true;
               },
               deadline)
        .value_or(false);
}

} // namespace sollumo::media
