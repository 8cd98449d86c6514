/*
 * Carries failures from event handlers to the user. What escapes a delivery is caught in notify
 * and passed to the guard, which reaches HandleException once installExceptionSink has registered
 * it. There the failure is rethrown to sort it by type and find its text.
 */
#include "application.h"

#include "app_text.h"
#include "exceptions.h"
#include "guard.h"
#include "message_dialog.h"

#include <cstdio>

namespace sollumo::app {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // The last of the guard's places: whatever a handler let escape is shown
    // here and the event counts as unhandled.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        sollumo::handleException(std::current_exception());
        return false;
    }
}

void HandleException(const std::exception_ptr& failure)
{
    // Rethrowing a null exception_ptr is undefined, so an empty failure stops here.
    if (!failure)
        return;
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        return;
    } catch (const Exception& e) {
        text = e.displayMessage();
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown exception");
    }
    text = withErrorBoxFullStop(text);
    // Null before the application object is constructed, when no widget can be shown.
    if (!qApp) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    showErrorBox(text);
}

void installExceptionSink()
{
    sollumo::setExceptionSink(&HandleException);
}

} // namespace sollumo::app
