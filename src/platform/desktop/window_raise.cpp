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
    // Qt's Wayland platform takes the token from here at the activation and
    // removes it again (it is good for one activation only).
    if (!activationToken.empty() && QGuiApplication::platformName() == QLatin1String("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    target->activateWindow();
}

} // namespace sollumo::desktop
