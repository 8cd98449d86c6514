/*
 * Derives the caption from the executable's path on each call.
 */
#include "program_title.h"

#include "process_paths.h"

namespace sollumo {

QString titleFromExecutable(const QString& executablePath)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole string.
    QString name = executablePath.mid(executablePath.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString Title()
{
    return titleFromExecutable(sys::executablePath());
}

} // namespace sollumo
