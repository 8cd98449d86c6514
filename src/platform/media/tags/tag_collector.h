#pragma once
// Gathers the tags of one opening from the bus's TAG messages. Tags travel
// with the stream as events and each sink posts what reached it before the
// first buffer, so by the end of the preroll the messages hold everything
// the file declares; no second decoder reads the file for them.
//
// Later messages only add the tags not seen yet: a decoder re-sends the
// whole list with a changed bit rate, and the first value of each tag is the
// file's own.

#include "gst_handles.h"
#include "track_tags.h"

#include <memory>

namespace sollumo::media {

class TagCollector {
public:
    // Takes in the tags of a GST_MESSAGE_TAG; other messages are ignored.
    void add(GstMessage* message);
    void clear();
    TrackTags tags() const;

private:
    struct TagListUnref {
        void operator()(GstTagList* list) const noexcept { gst_tag_list_unref(list); }
    };
    std::unique_ptr<GstTagList, TagListUnref> merged_;
};

} // namespace sollumo::media
