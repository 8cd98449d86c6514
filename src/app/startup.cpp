#include "startup.h"

#include "application.h"
#include "application_icon.h"
#include "fatal_error.h"
#include "process_paths.h"
#include "style_manager.h"

#include <QByteArray>

#include <clocale>

namespace sollumo::app {

int runProgram(const std::function<std::unique_ptr<QWidget>()>& createMainWindow)
{
    std::setlocale(LC_ALL, "");

    // The toolkit sees the program's name and nothing else. It picks its
    // platform by itself: Wayland when the session offers one
    // (WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland), X11 otherwise or when
    // the Wayland connection fails.
    QByteArray programName = sys::executablePath().toLocal8Bit();
    char* fakeArgv[] = {programName.data(), nullptr};
    int fakeArgc = 1;
    Application application(fakeArgc, fakeArgv);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntry));
    setApplicationIconAfterFirstPaint();
    installExceptionSink();

    std::unique_ptr<QWidget> mainWindow;
    try {
        // The result is ignored: without the theme the program goes on in
        // the native look after the "not found" dialog.
        StyleManager::instance().TrySetStyle(QString::fromLatin1(kStartupStyle), true);
        mainWindow = createMainWindow();
    } catch (...) {
        showFatalError(std::current_exception());
        return 1;
    }
    if (!mainWindow)
        return 1;
    mainWindow->show();
    return QApplication::exec();
}

} // namespace sollumo::app
