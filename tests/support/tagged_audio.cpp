/*
 * Makes small media files by composing GStreamer launch lines and running them through
 * runLaunchLine. The launch text names its elements "out" and "tagger", and the prepare callbacks
 * look them up by those names to set the target file and the tags. makeTagged builds the whole tag
 * list first, so an unusable picture fails before any pipeline runs. The bytes pngPicture returns
 * can serve as such a picture.
 */
#include "tagged_audio.h"

#include "launch_line.h"

#include <gst/gst.h>
#include <gst/tag/tag.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace sollumo::test {
namespace {

struct TagListUnref {
    void operator()(GstTagList* l) const { gst_tag_list_unref(l); }
};
struct SampleUnref {
    void operator()(GstSample* s) const { gst_sample_unref(s); }
};

// The encoder and tag writer of each format; the element named "tagger"
// takes the tags (GstTagSetter).
std::string chainFor(TaggedFormat format)
{
    switch (format) {
    case TaggedFormat::Mp3: return "lamemp3enc ! id3v2mux name=tagger";
    // The FLAC and Vorbis encoders write the comments themselves, so here the encoder takes the
    // tags and not a muxer.
    case TaggedFormat::Flac: return "flacenc name=tagger";
    case TaggedFormat::OggVorbis: return "vorbisenc name=tagger ! oggmux";
    case TaggedFormat::M4a: return "avenc_aac ! mp4mux name=tagger";
    }
    return {};
}

} // namespace

std::string pngPicture(int pattern)
{
    AudioFixtures scratch;
    const std::string target = scratch.path("picture.png");
    const std::string description = "videotestsrc num-buffers=1 pattern=" + std::to_string(pattern)
        + " ! video/x-raw,width=8,height=8 ! videoconvert ! pngenc ! filesink name=out";
    if (!runLaunchLine(description, [&](GstBin* bin) {
            g_object_set(elementNamed(bin, "out").get(), "location", target.c_str(), nullptr);
        }))
        return {};
    // Returns the bytes and not the path, as scratch ends with this call.
    return readAll(target);
}

std::string makeTagged(AudioFixtures& fixtures, TaggedFormat format, const std::string& name,
                       const FixtureTags& tags, int lengthMs)
{
    const std::string target = fixtures.path(name);
    // 441 samples at 44100 Hz last 10 ms, so 1000 ms takes 100 buffers. Lengths are cut to whole
    // 10 ms, but at least one buffer is made.
    const std::string description = "audiotestsrc samplesperbuffer=441 num-buffers="
        + std::to_string(std::max(1, lengthMs / 10))
        + " ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! audioconvert ! " + chainFor(format)
        + " ! filesink name=out";

    std::unique_ptr<GstTagList, TagListUnref> list(gst_tag_list_new_empty());
    if (!tags.title.empty())
        gst_tag_list_add(list.get(), GST_TAG_MERGE_APPEND, GST_TAG_TITLE, tags.title.c_str(), nullptr);
    // Appending keeps each artist as a value of its own, in the order given.
    for (const std::string& artist : tags.artists)
        gst_tag_list_add(list.get(), GST_TAG_MERGE_APPEND, GST_TAG_ARTIST, artist.c_str(), nullptr);
    if (!tags.album.empty())
        gst_tag_list_add(list.get(), GST_TAG_MERGE_APPEND, GST_TAG_ALBUM, tags.album.c_str(), nullptr);
    // 0 stands for no track number and writes no tag.
    if (tags.trackNumber)
        gst_tag_list_add(list.get(), GST_TAG_MERGE_APPEND, GST_TAG_TRACK_NUMBER, tags.trackNumber, nullptr);
    for (const EmbeddedPicture& picture : tags.pictures) {
        // The image type is detected from the bytes; null comes back when they are not recognised
        // as an image.
        std::unique_ptr<GstSample, SampleUnref> sample(gst_tag_image_data_to_image_sample(
            reinterpret_cast<const guint8*>(picture.bytes.data()), guint(picture.bytes.size()),
            picture.frontCover ? GST_TAG_IMAGE_TYPE_FRONT_COVER : GST_TAG_IMAGE_TYPE_BACK_COVER));
        if (!sample) {
            ADD_FAILURE() << "the picture is not an image";
            return {};
        }
        // The list keeps its own reference, so the sample may go at the end of this round.
        gst_tag_list_add(list.get(), GST_TAG_MERGE_APPEND, GST_TAG_IMAGE, sample.get(), nullptr);
    }

    const bool made = runLaunchLine(description, [&](GstBin* bin) {
        g_object_set(elementNamed(bin, "out").get(), "location", target.c_str(), nullptr);
        // Has to happen before the pipeline plays, as headers are written at the start of the
        // stream. The setter copies from the list, which stays owned here.
        gst_tag_setter_merge_tags(GST_TAG_SETTER(elementNamed(bin, "tagger").get()), list.get(),
                                  GST_TAG_MERGE_REPLACE);
    });
    return made ? target : std::string();
}

} // namespace sollumo::test
