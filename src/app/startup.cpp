#include "startup.h"

#include "application.h"
#include "application_icon.h"
#include "fatal_error.h"
#include "guard.h"
#include "instance_lock.h"
#include "playlist_file.h"
#include "playlist_identity.h"
#include "process_paths.h"
#include "style_manager.h"
#include "text_codec.h"
#include "window_raise.h"

#include <QByteArray>

#include <clocale>
#include <cstdlib>
#include <unistd.h>

namespace sollumo::app {

namespace {

// One player per playlist: a start on a playlist that a player already has
// open hands that player a request to come to the front. Decided before the
// toolkit connects to the display and before the theme or the playlist is
// read, so a second start costs next to nothing. The guard lives in the
// user's runtime folder, which the session names in XDG_RUNTIME_DIR.
desktop::Claim claimThePlaylist()
{
    const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
    const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    return desktop::claimPlaylist(
        desktop::guardKey(desktop::playlistIdentity(text::fileSystemPath(playlist::kPlaylistPath))),
        runtimeFolder ? runtimeFolder : "", token ? token : "");
}

} // namespace

int runProgram(const std::function<std::unique_ptr<QWidget>()>& createMainWindow)
{
    std::setlocale(LC_ALL, "");

    desktop::Claim claim = claimThePlaylist();
    switch (claim.outcome) {
    case desktop::Claim::Outcome::HandedOver:
        return 0;
    case desktop::Claim::Outcome::Unanswered: // said in the error box below
    case desktop::Claim::Outcome::Holder:
    case desktop::Claim::Outcome::Unguarded:
        break;
    }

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
        if (claim.outcome != desktop::Claim::Outcome::Unanswered)
            mainWindow = createMainWindow();
    } catch (...) {
        showFatalError(std::current_exception());
        return 1;
    }
    if (claim.outcome == desktop::Claim::Outcome::Unanswered) {
        // The player that has the playlist open may still save it: a second
        // window would overwrite its saves. Say so and end.
        runGuarded([] { desktop::raiseUnanswered(); });
        return 1;
    }
    if (!mainWindow)
        return 1;
    mainWindow->show();
    if (claim.lock) {
        claim.lock->serveRaiseRequests(
            [window = mainWindow.get()](const std::string& token) { desktop::bringToFront(window, token); });
    }
    const int exitCode = QApplication::exec();
    // From here on the window is going: a new start must not wait on it.
    claim.lock.reset();
    return exitCode;
}

} // namespace sollumo::app
