#include "file_url.h"

namespace sollumo::mpris {

QString fileUrl(const QByteArray& absolutePath)
{
    return QStringLiteral("file://") + QString::fromLatin1(absolutePath.toPercentEncoding("/"));
}

} // namespace sollumo::mpris
