#pragma once
// Bringing the player's window to the front when asked from outside: a second
// start on the same playlist (instance_lock.h) or the desktop's media
// controls (MPRIS Raise).
//
// X11: a minimized window is restored and the window manager is asked to
// activate it (_NET_ACTIVE_WINDOW); window managers with focus-stealing
// prevention may only mark it as wanting attention.
// Wayland: a client cannot raise itself; it hands the compositor an
// activation token (xdg-activation). A second start passes on the token its
// launcher gave it (XDG_ACTIVATION_TOKEN), and Qt's Wayland platform hands it
// over; without a token the compositor decides (it may show a notice).
//
// Thread: the GUI thread.

#include <string>

class QWidget;

namespace sollumo::desktop {

// Restores `window` when it is minimized, raises it and asks for it to be
// activated, using `activationToken` on Wayland when it is not empty. A modal
// dialog in front of the window (an error box) stays in front and gets the
// activation. Does nothing while the window has not been shown yet.
void bringToFront(QWidget* window, const std::string& activationToken);

} // namespace sollumo::desktop
