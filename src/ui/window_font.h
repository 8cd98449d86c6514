#pragma once
// The window's font: "Tahoma" at a character height of 11 pixels.
// A Tahoma that fontconfig knows is used as it is. Debian's fonts-wine
// installs a Tahoma face (with Cyrillic) outside fontconfig's search path, so
// when fontconfig has none we register that file with Qt ourselves; when it
// is absent too a close sans face stands in.

#include <QFont>

namespace sollumo::ui {

// Where fonts-wine puts the face.
inline constexpr const char* kPackagedTahomaPath = "/usr/share/wine/fonts/tahoma.ttf";

// Looks for Tahoma once per process and returns the window font. Needs a
// QGuiApplication.
QFont windowFont();

} // namespace sollumo::ui
