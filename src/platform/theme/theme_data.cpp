/*
 * Turns a theme folder into a ThemeData, or into nothing and a reason. The parts of theme.json are
 * taken in a fixed order (name, base style, palette, style sheet) and the first one that fails
 * ends the load, so the reason tells of that one alone. The helpers check the palette and the
 * style sheet and write the reason themselves. Nothing here touches the application's look; the
 * caller applies the result.
 */
#include "theme_data.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QStyleFactory>

namespace sollumo {
namespace {

constexpr QLatin1StringView kThemePlaceholder("@theme/");

std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Sets the roles of one JSON object on `group` (or on every group when
// `group` is All). False when a key is not a role or a value not a colour.
bool applyRoles(const QJsonObject& roles, QPalette::ColorGroup group, QPalette& palette,
                QString* reason)
{
    const QMetaEnum roleEnum = QMetaEnum::fromType<QPalette::ColorRole>();
    for (auto it = roles.begin(); it != roles.end(); ++it) {
        if (it.value().isObject())
            continue; // a group override, handled by the caller
        bool known = false;
        const int role = roleEnum.keyToValue(it.key().toLatin1().constData(), &known);
        const QColor color = QColor::fromString(it.value().toString());
        // NColorRoles is a key of the enum too, so the look-up finds it, but it is the number of
        // roles and not a role to set.
        if (!known || role == QPalette::NColorRoles) {
            *reason = QStringLiteral("unknown palette role '%1'").arg(it.key());
            return false;
        }
        if (!it.value().isString() || !color.isValid()) {
            *reason = QStringLiteral("invalid colour for '%1'").arg(it.key());
            return false;
        }
        palette.setColor(group, QPalette::ColorRole(role), color);
    }
    return true;
}

// A style sheet we could hand to Qt: not empty, braces balanced, and every
// picture it names present in the theme.
bool validStyleSheet(const QString& sheet, const QString& folder, QString* reason)
{
    if (sheet.trimmed().isEmpty()) {
        *reason = QStringLiteral("empty style sheet");
        return false;
    }
    int depth = 0;
    for (const QChar c : sheet) {
        depth += c == u'{' ? 1 : c == u'}' ? -1 : 0;
        // Stops at the first brace that closes nothing. Without this "}{" would go to -1 and back
        // to 0 and pass; now depth stays at -1 and is refused below.
        if (depth < 0)
            break;
    }
    if (depth != 0) {
        *reason = QStringLiteral("unbalanced braces in style sheet");
        return false;
    }
    // Captures the name up to a blank or the closing bracket: "url( @theme/a.png )" gives "a.png",
    // which must then exist in the folder.
    static const QRegularExpression picture(QStringLiteral(R"(url\(\s*@theme/([^)\s]+)\s*\))"));
    for (auto match = picture.globalMatch(sheet); match.hasNext();) {
        const QString name = match.next().captured(1);
        if (!QFileInfo::exists(folder + u'/' + name)) {
            *reason = QStringLiteral("missing picture '%1'").arg(name);
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<ThemeData> loadTheme(const QString& folder, QString* reason)
{
    // Gives the steps below and the helpers a place to write when the caller passes null, so none
    // of them has to test the pointer.
    QString ignored;
    if (!reason)
        reason = &ignored;

    const auto json = readAll(folder + QStringLiteral("/theme.json"));
    if (!json) {
        *reason = QStringLiteral("no readable theme.json");
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(*json, &parseError);
    if (!doc.isObject()) {
        *reason = QStringLiteral("theme.json: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    const QJsonObject root = doc.object();

    ThemeData theme;
    theme.resourceName = QFileInfo(folder).fileName();
    theme.name = root.value(QLatin1StringView("name")).toString().trimmed();
    if (theme.name.isEmpty()) {
        *reason = QStringLiteral("no theme name");
        return std::nullopt;
    }
    theme.baseStyle = root.value(QLatin1StringView("baseStyle")).toString();
    // Case is ignored here because QStyleFactory::create, which later gets this name, ignores it
    // as well.
    if (!QStyleFactory::keys().contains(theme.baseStyle, Qt::CaseInsensitive)) {
        *reason = QStringLiteral("unknown base style '%1'").arg(theme.baseStyle);
        return std::nullopt;
    }

    const QJsonObject roles = root.value(QLatin1StringView("palette")).toObject();
    if (roles.isEmpty()) {
        *reason = QStringLiteral("no palette");
        return std::nullopt;
    }
    // Must come before the overrides: setting a colour for All writes it to the Disabled and
    // Inactive groups too, and would wipe out what they had set.
    if (!applyRoles(roles, QPalette::All, theme.palette, reason))
        return std::nullopt;
    for (const auto& [key, group] : {std::pair{"Disabled", QPalette::Disabled},
                                     std::pair{"Inactive", QPalette::Inactive}}) {
        const QJsonValue overrides = roles.value(QLatin1StringView(key));
        if (overrides.isObject() && !applyRoles(overrides.toObject(), group, theme.palette, reason))
            return std::nullopt;
    }

    const QString sheetName = root.value(QLatin1StringView("styleSheet")).toString();
    const auto sheet = sheetName.isEmpty() ? std::nullopt : readAll(folder + u'/' + sheetName);
    if (!sheet) {
        *reason = QStringLiteral("no readable style sheet");
        return std::nullopt;
    }
    theme.styleSheet = QString::fromUtf8(*sheet);
    if (!validStyleSheet(theme.styleSheet, folder, reason))
        return std::nullopt;
    // Comes after the check, which finds pictures by this very mark. In folder ":/styles/a",
    // "@theme/x.png" becomes ":/styles/a/x.png".
    theme.styleSheet.replace(kThemePlaceholder, folder + u'/');
    return theme;
}

} // namespace sollumo
