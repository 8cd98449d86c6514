#pragma once
// The program's entry, in order: the locale (the playlist file is in its
// character set), the claim on the playlist (a second start on a playlist
// that a running player has open brings that player's window to the front
// and ends here with exit code 0; when that player does not answer, the
// start says so in the error box, once the theme is applied, and ends with
// exit code 1; instance_lock.h), the application object with a fake command
// line (the program reads no arguments), the version, the guard's sink, the
// theme "Amethyst Kamri", the main window, the event loop. The icon follows
// the window's first paint (application_icon.h).
//
// A failure that escapes the theme or the window's construction ends the
// program through the fatal start-up path (fatal_error.h) with exit code 1;
// a failure inside the window's creation sequence is the window's to guard.
// Closing the main window ends the loop and the program with exit code 0.

#include <QWidget>

#include <functional>
#include <memory>

namespace sollumo::app {

// The name of the theme the program starts in.
inline constexpr char kStartupStyle[] = "Amethyst Kamri";

// The installed menu entry, without ".desktop". A Wayland shell knows a
// window's icon and name only through this (the window's app id); X11
// desktops use it to match the window to its entry too.
inline constexpr char kDesktopEntry[] = "org.sollumo.sollumo";

// Runs the program. createMainWindow is called once, after the theme is
// applied; the window it returns is owned here and destroyed before the
// application object.
int runProgram(const std::function<std::unique_ptr<QWidget>()>& createMainWindow);

} // namespace sollumo::app
