#pragma once
// The window's font: "Tahoma" at a character height of 11 pixels.
// Debian's fonts-wine installs a Tahoma face (with Cyrillic) outside
// fontconfig's search path, so we register that file with Qt ourselves; when
// it is absent a close sans face stands in.

#include <QFont>

namespace sollumo::ui {

// Where fonts-wine puts the face.
inline constexpr const char* kTahomaPath = "/usr/share/wine/fonts/tahoma.ttf";

// Registers the Tahoma file once per process (when present) and returns the
// window font. Needs a QGuiApplication.
QFont windowFont();

} // namespace sollumo::ui
