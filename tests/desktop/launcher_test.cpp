// The launcher the menu entry runs: it starts the installed player in the
// user's own working folder, seeded from the installed Resource/ the first
// time and left alone ever after. The installed player is replaced by a stub
// that reports where it was started.

#include "install_helper.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using sollumo::test::filesBelow;
using sollumo::test::installTo;
using sollumo::test::runProgram;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(installed.isValid() && home.isValid());
        const auto install = installTo(prefix());
        ASSERT_TRUE(install.ok()) << install.output.toStdString();
        // A player that tells where it runs and what it finds there.
        ASSERT_TRUE(writeFile(prefix() + QStringLiteral("/bin/sollumo"),
                              "#!/bin/sh\npwd\ncat Resource/Playlist/Playlist.txt\n"));
        QFile::setPermissions(prefix() + QStringLiteral("/bin/sollumo"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A seed of the test's own, read-only as a system install may be.
        const QString seed = prefix() + QStringLiteral("/share/sollumo/Resource");
        QDir(seed).removeRecursively();
        ASSERT_TRUE(writeFile(seed + QStringLiteral("/Playlist/Playlist.txt"), "/music/default.mp3\r\n"));
        ASSERT_TRUE(writeFile(seed + QStringLiteral("/graphics/button/play.bmp"), "BM"));
        for (const QString& file : filesBelow(seed))
            QFile::setPermissions(seed + QLatin1Char('/') + file, QFile::ReadOwner | QFile::ReadGroup);
    }

    QString prefix() const { return installed.filePath(QStringLiteral("prefix")); }

    // Runs the launcher from the home folder, as a desktop does.
    sollumo::test::RunResult launch(const QString& xdgDataHome, bool setXdg = true,
                                    QString launcher = {})
    {
        if (launcher.isEmpty())
            launcher = prefix() + QStringLiteral("/bin/sollumo-launch");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        if (setXdg)
            env.insert(QStringLiteral("XDG_DATA_HOME"), xdgDataHome);
        else
            env.remove(QStringLiteral("XDG_DATA_HOME"));
        return runProgram(launcher, {}, env, home.path());
    }

    QTemporaryDir installed;
    QTemporaryDir home;
};

TEST_F(Launcher, SeedsTheUsersFolderUnderTheDataHome)
{
    struct Case {
        const char* name;
        bool setXdg;
        QString xdgDataHome; // relative to home
        QString expected;    // relative to home
    };
    const QString fallback = QStringLiteral("/.local/share/sollumo");
    const std::vector<Case> cases = {
        {"set", true, QStringLiteral("/data"), QStringLiteral("/data/sollumo")},
        {"unset", false, {}, fallback},
        {"empty", true, QStringLiteral(""), fallback},
        {"relative", true, QStringLiteral("relative/data"), fallback},
    };
    for (const Case& c : cases) {
        const bool absolute = c.xdgDataHome.startsWith(QLatin1Char('/'));
        const auto run = launch(absolute ? home.path() + c.xdgDataHome : c.xdgDataHome, c.setXdg);
        ASSERT_TRUE(run.ok()) << c.name << ": " << run.output.toStdString();
        const QString work = home.path() + c.expected;
        EXPECT_EQ(run.output, work + QStringLiteral("\n/music/default.mp3\r\n")) << c.name;
        EXPECT_EQ(filesBelow(work), (QStringList{QStringLiteral("Resource/Playlist/Playlist.txt"),
                                                 QStringLiteral("Resource/graphics/button/play.bmp")}))
            << c.name;
        // The user's copy takes the player's playlist writes.
        EXPECT_TRUE(QFileInfo(work + QStringLiteral("/Resource/Playlist/Playlist.txt")).permission(QFile::WriteOwner));
        EXPECT_TRUE(QFileInfo(work + QStringLiteral("/Resource/Playlist")).permission(QFile::WriteOwner));
        QDir(work).removeRecursively();
    }
}

TEST_F(Launcher, LeavesTheUsersPlaylistAloneAfterwards)
{
    const QString work = home.filePath(QStringLiteral("data/sollumo"));
    const QString playlist = work + QStringLiteral("/Resource/Playlist/Playlist.txt");
    ASSERT_TRUE(launch(home.filePath(QStringLiteral("data"))).ok());

    // The player rewrote the playlist, and the user removed a picture.
    ASSERT_TRUE(writeFile(playlist, "/music/mine.flac\r\n"));
    ASSERT_TRUE(QFile::remove(work + QStringLiteral("/Resource/graphics/button/play.bmp")));
    // Started again, also through a link as in a folder on the PATH.
    const QString link = home.filePath(QStringLiteral("sollumo-link"));
    ASSERT_TRUE(QFile::link(prefix() + QStringLiteral("/bin/sollumo-launch"), link));
    for (const QString& launcher : {prefix() + QStringLiteral("/bin/sollumo-launch"), link}) {
        const auto run = launch(home.filePath(QStringLiteral("data")), true, launcher);
        ASSERT_TRUE(run.ok()) << run.output.toStdString();
        EXPECT_EQ(run.output, work + QStringLiteral("\n/music/mine.flac\r\n"));
    }
    EXPECT_EQ(readFile(playlist), QByteArray("/music/mine.flac\r\n"));
    EXPECT_EQ(filesBelow(work), QStringList{QStringLiteral("Resource/Playlist/Playlist.txt")});
}

} // namespace
