#pragma once
// The application icon (embedded in six sizes) and when it is handed to the
// window system.
//
// Decoding the large sizes and converting them for the window system costs
// about as much as building the whole main window, and the window does not
// need its icon to be drawn. So the main window is painted first and the icon
// is set right after its first paint. A dialog shown before that (an error
// box during start-up) gets the icon at once, before it appears.

namespace sollumo::app {

// Sets the icon, in all its sizes, on the application (and so on every
// window) once, now.
void ensureApplicationIcon();

// Sets the icon after the first paint of a window, or before a dialog that
// comes first is shown. Call once the application object exists.
void setApplicationIconAfterFirstPaint();

} // namespace sollumo::app
