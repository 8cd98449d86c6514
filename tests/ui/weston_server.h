#pragma once
// A private Wayland compositor for one test: weston's headless back end with
// the pixel renderer, so that screenshots show what clients draw, in a
// runtime folder of its own (0700, as Wayland requires), ended when the
// object goes. Started with --debug, which lets weston-screenshooter capture
// the output.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace sollumo::test {

class WestonServer {
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty(); }

    explicit WestonServer(int scale = 1)
    {
        if (!runtime_.isValid()
            || !QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            throw std::runtime_error("no private runtime folder");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        weston_.setProcessEnvironment(env);
        weston_.setStandardOutputFile(runtime_.filePath(QStringLiteral("weston.log")));
        weston_.setStandardErrorFile(runtime_.filePath(QStringLiteral("weston.log")), QIODevice::Append);
        weston_.start(QStringLiteral("weston"),
                      {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + kSocket,
                       QStringLiteral("--use-pixman"), QStringLiteral("--width=1024"), QStringLiteral("--height=768"),
                       QStringLiteral("--scale=%1").arg(scale), QStringLiteral("--no-config"),
                       QStringLiteral("--idle-time=0"), QStringLiteral("--debug")});
        // The socket appears once weston listens; the shell then starts.
        const QString socket = runtime_.filePath(kSocket);
        if (!weston_.waitForStarted(10000)
            || !QTest::qWaitFor([&] { return QFileInfo::exists(socket) || weston_.state() == QProcess::NotRunning; },
                                20000)
            || !QFileInfo::exists(socket))
            throw std::runtime_error("weston did not start: " + log().toStdString());
    }
    ~WestonServer()
    {
        weston_.terminate();
        if (!weston_.waitForFinished(5000))
            weston_.kill();
        weston_.waitForFinished(5000);
    }
    WestonServer(const WestonServer&) = delete;
    WestonServer& operator=(const WestonServer&) = delete;

    // What a client needs to connect here, and nothing of the X server.
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
        for (const char* name : {"DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            env.remove(QString::fromLatin1(name));
        return env;
    }

    // The whole output as weston composes it, or a null image.
    QImage screenshot() const
    {
        QTemporaryDir folder;
        QProcess shooter;
        shooter.setProcessEnvironment(clientEnvironment());
        shooter.setWorkingDirectory(folder.path());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0)
            return {};
        const QStringList shots = QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
        return shots.isEmpty() ? QImage() : QImage(folder.filePath(shots.first()));
    }

    QString log() const
    {
        QFile file(runtime_.filePath(QStringLiteral("weston.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    inline static const QString kSocket = QStringLiteral("wayland-test");

    QTemporaryDir runtime_;
    QProcess weston_;
};

} // namespace sollumo::test
