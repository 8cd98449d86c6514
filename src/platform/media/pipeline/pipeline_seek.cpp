// Seeking in the open file. Every seek is flushing (a non-flushing seek in
// PAUSED deadlocks on Ogg Vorbis) and accurate: the first sound after it is
// the target's.
//
// An accurate seek in bare MPEG audio starts from the last place before the
// target in the parser's table of places (GStreamer's index of the stream),
// which holds only what the parser has read: without more, it parses every
// frame from there to the target, seconds for a seek hours into a file. So
// the frame a little before the target is found first by walking the frame
// headers (mpeg_audio_places.h) and its place put in the parser's table:
// the parser then starts there, at that frame's time, and reads a second of
// frames up to the target. When the walk cannot tell (no such stream, a
// stream trimmed for gapless playback, a walk that ran out of time), the
// parser finds the place itself, as slowly as before.

#include "pipeline.h"

#include <gst/base/gstbaseparse.h>

#include <chrono>
#include <memory>
#include <string_view>

namespace sollumo::media {
namespace {

// How far before the target the walk stops: the parser starts two frames
// before its target anyway, for the decoder's bit reservoir, and looks in
// its table for a place before that.
constexpr int32_t kPlaceBeforeMs = 1000;

using Iterator = std::unique_ptr<GstIterator, decltype(&gst_iterator_free)>;

// The element of the bin (at any depth) that the named factory made.
std::shared_ptr<GstElement> elementMadeBy(GstElement* bin, std::string_view factory)
{
    std::shared_ptr<GstElement> found;
    const Iterator it(gst_bin_iterate_recurse(GST_BIN(bin)), &gst_iterator_free);
    GValue item = G_VALUE_INIT;
    for (bool more = true; more;) {
        switch (gst_iterator_next(it.get(), &item)) {
        case GST_ITERATOR_OK: {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* made = gst_element_get_factory(element);
            if (!found && made && std::string_view(GST_OBJECT_NAME(made)) == factory)
                found = gsth::share(element);
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it.get());
            break;
        default:
            more = false;
        }
    }
    g_value_unset(&item);
    return found;
}

} // namespace

void Pipeline::findPlaces(const std::string& path)
{
    parser_ = elementMadeBy(playbin_.get(), "mpegaudioparse");
    if (parser_)
        places_ = std::make_unique<MpegAudioPlaces>(path);
}

bool Pipeline::seekTo(int32_t ms, const Deadline& deadline)
{
    std::optional<FramePlace> place;
    if (places_ && ms > kPlaceBeforeMs) {
        ScanLimits limits;
        limits.until = std::chrono::steady_clock::now() + deadline.left() / 2;
        place = places_->frameHolding(ms - kPlaceBeforeMs, limits);
    }
    return bounded(
               [ms, place, parser = parser_](GstElement* playbin) {
                   // Forced: the parser keeps its own entries in the order
                   // it reads and refuses others. Its streaming thread may
                   // add one of its own meanwhile; the table is locked, and
                   // at worst one of the parser's entries is left out.
                   if (place)
                       gst_base_parse_add_index_entry(GST_BASE_PARSE(parser.get()), guint64(place->offset),
                                                      GstClockTime(place->timeNs), TRUE, TRUE);
                   return gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                                  GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                                  gint64(ms) * GST_MSECOND)
                       != FALSE;
               },
               deadline)
        .value_or(false);
}

} // namespace sollumo::media
