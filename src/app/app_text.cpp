/*
 * Builds the error texts from their arguments alone, keeping no state.
 */
#include "app_text.h"

namespace sollumo::app {

QString withErrorBoxFullStop(const QString& text)
{
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

QString fatalStartupText(const QString& className, const QString& moduleName,
                         std::uintptr_t offset, const QString& message)
{
    // Two digits per pointer byte: with 8-byte pointers, 0x1a2b becomes 0000000000001A2B.
    const QString address =
        QStringLiteral("%1").arg(quint64(offset), int(sizeof(void*) * 2), 16, QLatin1Char('0')).toUpper();
    const QString stop = message.endsWith(u'.') ? QString() : QStringLiteral(".");
    // One arg call fills all places together, so "%1" inside a message stays.
    return QStringLiteral("Exception %1 in module %2 at %3.\r\n%4%5\r\n")
        .arg(className, moduleName, address, message, stop);
}

} // namespace sollumo::app
