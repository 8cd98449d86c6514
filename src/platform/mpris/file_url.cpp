#include "file_url.h"

#include "process_paths.h"

namespace sollumo::mpris {

QString fileUrl(const QByteArray& absolutePath)
{
    return QStringLiteral("file://") + QString::fromLatin1(absolutePath.toPercentEncoding("/"));
}

QByteArray absolutePath(const QByteArray& path)
{
    if (path.startsWith('/'))
        return path;
    QByteArray dir = QByteArray::fromStdString(sys::currentDirectory());
    if (dir.isEmpty())
        return path;
    if (!dir.endsWith('/'))
        dir += '/';
    return dir + path;
}

} // namespace sollumo::mpris
