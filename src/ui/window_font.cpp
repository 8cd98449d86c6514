/*
 * Builds the window font from an ordered list of families, after a one-time search that may
 * register a font file with Qt.
 */
#include "window_font.h"

#include <QFile>
#include <QFontDatabase>

namespace sollumo::ui {
namespace {

const QString kTahoma = QStringLiteral("Tahoma");

// Qt's font database is fontconfig's list of faces on this platform.
bool findTahoma()
{
    if (QFontDatabase::hasFamily(kTahoma))
        return true;
    const QString path = QString::fromLatin1(kPackagedTahomaPath);
    // addApplicationFont() returns -1 on failure, so an id of 0 counts as found.
    return QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0;
}

} // namespace

QFont windowFont()
{
    static const bool found = findTahoma();
    Q_UNUSED(found);

    QFont font;
    // Order matters: the later families serve only when the earlier ones are absent.
    font.setFamilies({kTahoma, QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Sans Serif")});
    font.setPixelSize(11);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

} // namespace sollumo::ui
