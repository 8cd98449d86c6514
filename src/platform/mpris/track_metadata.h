#pragma once
// The Metadata map of the MPRIS Player interface for one track, with the
// D-Bus types the MPRIS interface asks for: mpris:trackid (object path),
// mpris:length (int64 microseconds), xesam:url and mpris:artUrl (strings),
// xesam:title, xesam:album (strings), xesam:artist (string list),
// xesam:trackNumber (int32). A key the track gives no value for is left out,
// but the title, which falls back to the file's name.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

namespace sollumo::mpris {

// What the track declares about itself, read once per track. Empty fields
// are not given.
struct TrackTags {
    QString title{};
    QStringList artists{};
    QString album{};
    int trackNumber = 0; // 0: not given
    // The embedded picture (the image file's own bytes) and its MIME type.
    QByteArray coverArt{};
    QString coverArtType{};
};

struct TrackFacts {
    QByteArray absolutePath{}; // file-system bytes
    TrackTags tags{};           // the cover is given by artUrl
    std::int32_t lengthMs = 0;  // 0: not known, no mpris:length
    QString artUrl{};           // "" when there is no picture
};

QVariantMap trackMetadata(const TrackFacts& track);

} // namespace sollumo::mpris
