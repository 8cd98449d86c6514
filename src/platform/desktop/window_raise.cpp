#include "window_raise.h"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>

namespace sollumo::desktop {

void bringToFront(QWidget* window, const std::string& activationToken)
{
    // Not shown yet: start-up shows it in front anyway.
    if (!window || !window->isVisible())
        return;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    QWidget* target = window;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) {
        modal->raise();
        target = modal;
    }
    // Qt 6.4's Wayland platform takes a token only from the environment,
    // read during the activation request. A token is good for one activation:
    // it must not stay behind for a later one (a compositor without
    // xdg-activation leaves it unread).
    const bool handToken = !activationToken.empty() && QGuiApplication::platformName() == QLatin1String("wayland");
    if (handToken)
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    target->activateWindow();
    if (handToken)
        qunsetenv("XDG_ACTIVATION_TOKEN");
}

} // namespace sollumo::desktop
