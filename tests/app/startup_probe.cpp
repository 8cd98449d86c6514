// A test build of the player's entry: the real start-up (runProgram) with a
// window chosen by the probe's own first argument. A watcher started with
// the application object writes every modal box to standard error and closes
// it with Enter, and closes the main window once it is shown, so a test can
// run the whole start-up and read what the user would have seen.
//
//   throw   the window's constructor fails (the fatal start-up path)
//   close   the creation sequence fails inside the guard, then the window
//           opens and is closed
//
// Built a second time with a broken embedded theme (sollumo_theme_probe).

#include "exceptions.h"
#include "guard.h"
#include "startup.h"
#include "style_manager.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdio>
#include <cstring>

namespace {

void report(const char* what, const QString& text)
{
    std::fprintf(stderr, "%s[%s]\n", what, text.toUtf8().constData());
    std::fflush(stderr);
}

void watch()
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (!box->isVisible() || box->property("probeSeen").toBool())
                return;
            box->setProperty("probeSeen", true);
            report("caption", box->windowTitle());
            report("icon", QString::number(box->icon()));
            report("text", box->text());
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String("ProbeWindow") && window->isVisible()) {
                report("window", window->windowTitle());
                QStringList sizes;
                for (const QSize& size : QApplication::windowIcon().availableSizes())
                    sizes << QString::number(size.width());
                report("icon-sizes", sizes.join(u','));
                report("version", QCoreApplication::applicationVersion());
                report("theme", sollumo::StyleManager::instance().ActiveStyleName());
                window->close();
            }
        }
    });
    poll->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watch)

int main(int argc, char** argv)
{
    const bool throwing = argc > 1 && std::strcmp(argv[1], "throw") == 0;
    return sollumo::app::runProgram([throwing]() -> std::unique_ptr<QWidget> {
        if (throwing)
            throw sollumo::EOutOfResources(QStringLiteral("Not enough timers available"));
        auto window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("ProbeWindow"));
        window->setWindowTitle(QStringLiteral("Sollumo"));
        sollumo::runGuarded([] { throw sollumo::EReadError(QStringLiteral("Stream read error")); });
        return window;
    });
}
