#include "track_metadata.h"

#include "file_url.h"

#include <QCryptographicHash>
#include <QDBusObjectPath>
#include <QFile>

namespace sollumo::mpris {
namespace {

// A track id is an object path of our own, derived from the file's path so
// that every read between two changes of track agrees on it.
QDBusObjectPath trackId(const QByteArray& absolutePath)
{
    const QByteArray digest = QCryptographicHash::hash(absolutePath, QCryptographicHash::Sha1).toHex();
    return QDBusObjectPath(QStringLiteral("/org/sollumo/sollumo/track/t") + QString::fromLatin1(digest));
}

// The last part of the path, as text for the eye.
QString displayName(const QByteArray& absolutePath)
{
    return QFile::decodeName(absolutePath.mid(absolutePath.lastIndexOf('/') + 1));
}

} // namespace

QVariantMap trackMetadata(const TrackFacts& track)
{
    const TrackTags& tags = track.tags;
    QVariantMap map{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId(track.absolutePath))},
        {QStringLiteral("xesam:url"), fileUrl(track.absolutePath)},
        {QStringLiteral("xesam:title"), tags.title.isEmpty() ? displayName(track.absolutePath) : tags.title},
    };
    if (track.lengthMs > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong{track.lengthMs} * 1000);
    if (!tags.artists.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), tags.artists);
    if (!tags.album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), tags.album);
    if (tags.trackNumber > 0)
        map.insert(QStringLiteral("xesam:trackNumber"), tags.trackNumber);
    if (!track.artUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), track.artUrl);
    return map;
}

} // namespace sollumo::mpris
