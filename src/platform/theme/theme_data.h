#pragma once
// One theme as read from its folder. The folder holds theme.json:
//
//   { "name": "Amethyst Kamri",          the name the theme is looked up by
//     "baseStyle": "Fusion",             a style QStyleFactory knows
//     "palette": { "Window": "#f4effa", ...,            every group
//                  "Disabled": { "WindowText": "#a99bb8", ... } },
//     "styleSheet": "amethyst.qss" }     a Qt style sheet beside it
//
// Palette keys are QPalette::ColorRole names; the optional "Disabled" and
// "Inactive" objects override roles for that group. In the style sheet,
// "@theme/" stands for the theme's folder, so pictures are named relative to
// the theme whichever root it was found under.

#include <QPalette>
#include <QString>

#include <optional>

namespace sollumo {

struct ThemeData {
    QString resourceName; // the folder's name
    QString name;         // the name stored inside the theme
    QString baseStyle;
    QPalette palette;
    QString styleSheet;   // with "@theme/" already resolved
};

// Reads and validates the theme in `folder`. On failure returns nothing and
// says why in *reason.
std::optional<ThemeData> loadTheme(const QString& folder, QString* reason);

} // namespace sollumo
