// The player loads its GStreamer module only from its own folder or the
// installed place. This program links no engine and sits beside no module, so
// Open must fail with the loader's text, whatever lies in the current
// directory, and GStreamer must stay out of the process.

#include "exceptions.h"
#include "media_player.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <unistd.h>

using sollumo::EMCIDeviceError;
using sollumo::media::MediaPlayer;
using sollumo::media::Mode;

namespace {

std::string mappedFiles()
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

std::string executableFolder()
{
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string exe(path, n > 0 ? size_t(n) : 0);
    return exe.substr(0, exe.rfind('/') + 1);
}

TEST(ModuleLoading, MissingModuleFailsOpenWithTheLoadersTextAndIgnoresTheCurrentDirectory)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString module = work.filePath(QStringLiteral("libsollumo-gstreamer.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SOLLUMO_ENGINE_MODULE), module));
    std::ofstream(work.filePath(QStringLiteral("track.wav")).toStdString()) << "RIFF";
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));

    MediaPlayer player;
    player.setFileName("track.wav");
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            player.Open();
            ADD_FAILURE() << "Open succeeded without a module";
        } catch (const EMCIDeviceError& e) {
            const std::string text = e.message().toStdString();
            EXPECT_EQ(text.rfind(executableFolder(), 0), 0u) << text;
            EXPECT_NE(text.find("libsollumo-gstreamer.so: cannot open shared object file"), std::string::npos) << text;
        }
        EXPECT_EQ(player.Mode(), Mode::NotReady);
        EXPECT_EQ(player.Error(), -1);
        EXPECT_FALSE(player.isOpen());
    }
    EXPECT_EQ(mappedFiles().find("sollumo-gstreamer"), std::string::npos);
    EXPECT_EQ(mappedFiles().find("libgstreamer"), std::string::npos);
    QDir::setCurrent(oldCwd);
}

} // namespace
