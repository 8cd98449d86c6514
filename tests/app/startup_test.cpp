// Runs the start-up probes (startup_probe.cpp) as separate processes and
// checks what they showed and how they ended.

#include "instance_lock.h"
#include "playlist_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ProbeRun {
    int exitCode = -1;
    QString shown; // standard error: the probe's record of each box
};

// A timeout or a crash is recorded with EXPECT, so the run still returns whatever was read and the
// caller's own checks add their detail. With an empty folder the probe starts in the test's own
// working directory.
ProbeRun runProbe(const char* program, const QStringList& arguments, const QString& folder = QString(),
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess probe;
    probe.setWorkingDirectory(folder);
    probe.setProcessEnvironment(environment);
    probe.start(QString::fromLocal8Bit(program), arguments);
    // A probe still running after 30 seconds fails here, and QProcess kills it when it goes out of
    // scope, so a box that never closes can't hang the suite.
    EXPECT_TRUE(probe.waitForFinished(30000)) << program;
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << program;
    return {probe.exitCode(), QString::fromUtf8(probe.readAllStandardError())};
}

TEST(Startup, FailureConstructingTheWindowEndsThroughTheFatalBox)
{
    const ProbeRun run = runProbe(FATAL_PROBE, {QStringLiteral("throw")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.shown.contains(QStringLiteral("caption[Application Error]"))) << run.shown.toStdString();
    EXPECT_TRUE(run.shown.contains(QStringLiteral("icon[%1]").arg(3))); // QMessageBox::Critical
    EXPECT_FALSE(run.shown.contains(QStringLiteral("window[")));

    // The module is the executable's file name and the address is 16 upper-case hex digits. The
    // probe throws its message without a full stop, so the stop before the last line break was
    // added on the way to the box.
    static const QRegularExpression text(QStringLiteral(
        "text\\[Exception EOutOfResources in module sollumo_fatal_probe at ([0-9A-F]{16})\\.\r\n"
        "Not enough timers available\\.\r\n\\]"));
    const auto match = text.match(run.shown);
    ASSERT_TRUE(match.hasMatch()) << run.shown.toStdString();
    // The address is relative to where the executable was loaded: it lies
    // inside the file, not at a mapped address.
    const quint64 offset = match.captured(1).toULongLong(nullptr, 16);
    EXPECT_GT(offset, 0u);
    EXPECT_LT(offset, quint64(QFileInfo(QString::fromLocal8Bit(FATAL_PROBE)).size()));
}

TEST(Startup, BrokenEmbeddedThemeEndsThroughTheFatalBox)
{
    // Without an argument the window's constructor would not throw, so an exit code of 1 here
    // comes from the theme.
    const ProbeRun run = runProbe(THEME_PROBE, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.shown.contains(QStringLiteral(
        "text[Exception ECustomStyleException in module sollumo_theme_probe at ")))
        << run.shown.toStdString();
    // The text is checked in two pieces because the address between them changes from build to
    // build.
    EXPECT_TRUE(run.shown.contains(QStringLiteral(".\r\nUnable to load style 'BROKENTHEME'.\r\n]")));
    EXPECT_FALSE(run.shown.contains(QStringLiteral("window[")));
}

TEST(Startup, CreationFailureIsShownThenTheWindowOpensAndClosingExitsWithZero)
{
    const ProbeRun run = runProbe(FATAL_PROBE, {QStringLiteral("close")});
    EXPECT_EQ(run.exitCode, 0);
    // One unbroken string also proves the order: the box comes first, the window after it. The
    // caption is the program's name and not "Application Error", because this exception was caught
    // by the guard and start-up went on.
    const QString expected = QStringLiteral("caption[sollumo_fatal_probe]\nicon[3]\ntext[Stream read error.]\n"
                                            "window[Sollumo]\nicon-sizes[256,128,48,32,24,16]\n"
                                            "version[1.0.0.0]\ntheme[Amethyst Kamri]\n");
    EXPECT_TRUE(run.shown.contains(expected)) << run.shown.toStdString();
    // A theme that is not found is reported as "Style '...' not found", so this shows that no such
    // box came up.
    EXPECT_FALSE(run.shown.contains(QStringLiteral("Style '")));
}

TEST(Startup, BoxesAreTitledFromTheExecutablesFileName)
{
    QTemporaryDir folder;
    const QString renamed = folder.filePath(QStringLiteral("DEMO.EXE"));
    // QFile::copy carries the permissions over, so the copy can be run.
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(FATAL_PROBE), renamed));
    const ProbeRun run = runProbe(renamed.toLocal8Bit().constData(), {QStringLiteral("close")});
    EXPECT_EQ(run.exitCode, 0);
    // DEMO.EXE becomes Demo: the extension goes and the letters after the first are lowered. A
    // name already in lower case keeps its small first letter, as sollumo_fatal_probe does above.
    EXPECT_TRUE(run.shown.contains(QStringLiteral("caption[Demo]\n"))) << run.shown.toStdString();
    EXPECT_TRUE(run.shown.contains(QStringLiteral("window[Sollumo]\n")));
}

TEST(Startup, APlayerThatHoldsThePlaylistAndDoesNotAnswerIsSaidInTheErrorBox)
{
    // This process holds the playlist of `work` and never answers, as a
    // stopped player would.
    QTemporaryDir work, runtime;
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("Resource/Playlist")));
    // The key is made from the playlist's full path below `work`, which is also the probe's
    // working directory, so both processes arrive at the same key. Only the folder is created; the
    // playlist file itself does not exist.
    const std::string key = sollumo::desktop::guardKey(sollumo::desktop::playlistIdentity(
        QFile::encodeName(work.filePath(QStringLiteral("Resource/Playlist/Playlist.txt"))).toStdString()));
    const sollumo::desktop::Claim held =
        sollumo::desktop::claimPlaylist(key, QFile::encodeName(runtime.path()).toStdString(), "");
    // Without the claim the probe would open its window as usual and the checks below would mean
    // nothing.
    ASSERT_EQ(held.outcome, sollumo::desktop::Claim::Outcome::Holder);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The claim above was made in this folder, so the probe has to look for it here and not in the
    // user's own runtime directory.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    const ProbeRun run = runProbe(FATAL_PROBE, {QStringLiteral("close")}, work.path(), environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.shown.contains(QStringLiteral("caption[sollumo_fatal_probe]\nicon[3]\n"
                                                  "text[Плейлист уже открыт в плеере, который не отвечает.]\n")))
        << run.shown.toStdString();
    EXPECT_FALSE(run.shown.contains(QStringLiteral("window[")));
}

} // namespace
