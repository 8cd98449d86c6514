#pragma once
// What a track says about itself in its tags, as GStreamer reported them while
// the file prerolled. Every field may be empty: a file without tags has none.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sollumo::media {

struct TrackTags {
    QString title{};
    QStringList artists{}; // in the order the file lists them
    QString album{};
    int trackNumber = 0; // 0: not given
    // The embedded picture, preferring the front cover: the image file's own
    // bytes and its MIME type ("image/jpeg", "image/png", ...). A picture that
    // is only a link (an ID3 "-->" URL) is not taken.
    QByteArray coverArt{};
    QString coverArtType{};
};

} // namespace sollumo::media
