/*
 * Merges the tag lists of a stream's bus messages and turns the result into one TrackTags record.
 * add() feeds each TAG message into merged_, tags() reads that list without changing it, and
 * clear() drops it, which must happen before another stream's messages arrive or the old values
 * win. Lists and samples are reference-counted GStreamer objects, while the record holds its own
 * copies of the text and picture bytes.
 */
#include "tag_collector.h"

#include <gst/tag/tag.h>

#include <string_view>

namespace sollumo::media {
namespace {

struct SampleUnref {
    void operator()(GstSample* sample) const noexcept { gst_sample_unref(sample); }
};
using Sample = std::unique_ptr<GstSample, SampleUnref>;

QString stringAt(const GstTagList* list, const char* tag, guint index)
{
    const gchar* value = nullptr;
    if (gst_tag_list_peek_string_index(list, tag, index, &value) && value)
        return QString::fromUtf8(value);
    return {};
}

QStringList strings(const GstTagList* list, const char* tag)
{
    QStringList out;
    const guint count = gst_tag_list_get_tag_size(list, tag);
    for (guint i = 0; i < count; ++i) {
        if (QString value = stringAt(list, tag, i); !value.isEmpty())
            out << value;
    }
    return out;
}

// The MIME type of a picture sample; empty for anything but an image (an ID3
// picture frame may hold a URL instead, typed text/uri-list).
QString imageType(GstSample* sample)
{
    const GstCaps* caps = gst_sample_get_caps(sample);
    if (!caps || gst_caps_get_size(caps) == 0)
        return {};
    const std::string_view name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    if (!name.starts_with("image/"))
        return {};
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// g_value_get_enum needs a value of an enum type, hence the check before it; a sample without info
// or picture type counts as no front cover.
bool isFrontCover(GstSample* sample)
{
    const GstStructure* info = gst_sample_get_info(sample);
    const GValue* type = info ? gst_structure_get_value(info, "image-type") : nullptr;
    return type && G_VALUE_HOLDS_ENUM(type) && g_value_get_enum(type) == GST_TAG_IMAGE_TYPE_FRONT_COVER;
}

// Fills the cover from the pictures of one tag: the front cover if the file
// marks one, else the first picture. False when the tag holds no image.
bool takeCover(const GstTagList* list, const char* tag, TrackTags& out)
{
    Sample chosen;
    QString chosenType;
    const guint count = gst_tag_list_get_tag_size(list, tag);
    for (guint i = 0; i < count; ++i) {
        GstSample* raw = nullptr;
        if (!gst_tag_list_get_sample_index(list, tag, i, &raw) || !raw)
            continue;
        // The getter hands over a reference, so the wrapper takes it at once and the continue
        // below releases it.
        Sample sample(raw);
        const QString type = imageType(sample.get());
        if (type.isEmpty() || !gst_sample_get_buffer(sample.get()))
            continue;
        const bool front = isFrontCover(sample.get());
        // With a back cover followed by a front cover, i=0 takes the back, i=1 replaces it and the
        // loop stops; with no front cover, the first usable picture stays.
        if (!chosen || front) {
            chosen = std::move(sample);
            chosenType = type;
        }
        if (front)
            break;
    }
    if (!chosen)
        return false;
    GstBuffer* buffer = gst_sample_get_buffer(chosen.get());
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return false;
    out.coverArt = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    out.coverArtType = chosenType;
    return !out.coverArt.isEmpty();
}

} // namespace

void TagCollector::add(GstMessage* message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_TAG)
        return;
    GstTagList* raw = nullptr;
    gst_message_parse_tag(message, &raw);
    const std::unique_ptr<GstTagList, TagListUnref> tags(raw);
    if (!tags)
        return;
    if (!merged_)
        merged_.reset(gst_tag_list_new_empty());
    // KEEP works per tag: once an artist is merged, a later message with another artist adds none.
    gst_tag_list_insert(merged_.get(), tags.get(), GST_TAG_MERGE_KEEP);
}

void TagCollector::clear()
{
    merged_.reset();
}

TrackTags TagCollector::tags() const
{
    TrackTags out;
    const GstTagList* list = merged_.get();
    if (!list)
        return out;
    out.title = stringAt(list, GST_TAG_TITLE, 0);
    out.artists = strings(list, GST_TAG_ARTIST);
    out.album = stringAt(list, GST_TAG_ALBUM, 0);
    guint number = 0;
    // A number above INT32_MAX, such as 3000000000, does not fit an int and leaves trackNumber at
    // 0.
    if (gst_tag_list_get_uint(list, GST_TAG_TRACK_NUMBER, &number) && number <= guint(INT32_MAX))
        out.trackNumber = int(number);
    // The preview picture is tried only when the main tag gave no bytes.
    if (!takeCover(list, GST_TAG_IMAGE, out))
        takeCover(list, GST_TAG_PREVIEW_IMAGE, out);
    return out;
}

} // namespace sollumo::media
