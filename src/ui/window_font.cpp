#include "window_font.h"

#include <QFile>
#include <QFontDatabase>

namespace sollumo::ui {

QFont windowFont()
{
    static const bool registered = [] {
        const QString path = QString::fromLatin1(kTahomaPath);
        return QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0;
    }();
    Q_UNUSED(registered);

    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Sans Serif")});
    font.setPixelSize(11);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

} // namespace sollumo::ui
