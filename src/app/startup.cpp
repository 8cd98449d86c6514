#include "startup.h"

#include "application.h"
#include "fatal_error.h"
#include "style_manager.h"

#include <QByteArray>
#include <QIcon>

#include <clocale>

static void initApplicationIcon()
{
    Q_INIT_RESOURCE(icons);
}

namespace sollumo::app {
namespace {

QIcon applicationIcon()
{
    initApplicationIcon();
    QIcon icon;
    for (int size : {256, 128, 48, 32, 24, 16})
        icon.addFile(QStringLiteral(":/icons/sollumo-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

int runProgram(const std::function<std::unique_ptr<QWidget>()>& createMainWindow)
{
    std::setlocale(LC_ALL, "");

    // The toolkit sees the program's name and nothing else.
    QByteArray programName = executablePath().toLocal8Bit();
    char* fakeArgv[] = {programName.data(), nullptr};
    int fakeArgc = 1;
    Application application(fakeArgc, fakeArgv);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    QApplication::setWindowIcon(applicationIcon());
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
