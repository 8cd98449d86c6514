#pragma once
// A PulseAudio server of the test's own: its socket in a private folder, one
// null sink, no modules beyond those, nothing of the user's session touched.
// It can start late, freeze (SIGSTOP), thaw and die, as servers do on real
// desktops.
//
// The process under test finds it through PULSE_SERVER, which
// pointClientsHere() sets before GStreamer first looks: call it at the start
// of main, before any server runs, so that a server that is not there yet is
// simply refused.

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <csignal>
#include <sys/types.h>

namespace sollumo::test {

class PrivateSoundServer {
public:
    // The folder of the socket, the same for every server of this process.
    static const QString& folder()
    {
        static QTemporaryDir dir;
        static const QString path = dir.path();
        return path;
    }
    static QString socketPath() { return folder() + QStringLiteral("/native"); }

    static void pointClientsHere()
    {
        qputenv("PULSE_SERVER", ("unix:" + socketPath()).toUtf8());
        // No client may start a server of its own.
        qputenv("PULSE_CLIENTCONFIG", "/dev/null");
    }

    // Empty when a server can be had here, else why not.
    static QString unavailableReason()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            return QStringLiteral("pulseaudio is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
            return QStringLiteral("pactl is not installed");
        return {};
    }

    PrivateSoundServer() = default;
    ~PrivateSoundServer() { kill(); }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the server and waits until it answers; false when it did not.
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder());
        env.insert(QStringLiteral("HOME"), folder());
        env.remove(QStringLiteral("PULSE_SERVER"));
        server_.setProcessEnvironment(env);
        server_.setProgram(QStringLiteral("pulseaudio"));
        server_.setArguments({
            QStringLiteral("--daemonize=no"),
            QStringLiteral("-n"),
            QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--log-target=stderr"),
            QStringLiteral("--log-level=error"),
            QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socketPath(),
            QStringLiteral("-L"),
            QStringLiteral("module-null-sink"),
        });
        server_.setStandardOutputFile(QProcess::nullDevice());
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start();
        if (!server_.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100; ++i) {
            if (pactl({QStringLiteral("info")}).has_value())
                return true;
            if (server_.waitForFinished(100))
                return false;
        }
        return false;
    }

    qint64 pid() const { return server_.processId(); }
    void freeze() { signal(SIGSTOP); }
    void thaw() { signal(SIGCONT); }

    // Kills the server at once, as a crash would.
    void kill()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        thaw();
        server_.kill();
        server_.waitForFinished(5000);
    }

    // The playback streams the server holds, -1 when it does not answer.
    int streams()
    {
        const auto out = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
        return out ? int(out->split('\n', Qt::SkipEmptyParts).size()) : -1;
    }

    // The volume of the one playback stream as the server's mixer shows it
    // (1.0 full), none when there is no single stream or no answer.
    std::optional<double> streamVolume()
    {
        const auto out = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (!out)
            return std::nullopt;
        // "Volume: front-left: 32768 /  50% / -18.06 dB,   front-right: ..."
        const QRegularExpression volume(QStringLiteral("\\n\\s*Volume:\\s*[^:]+:\\s*(\\d+)"));
        auto matches = volume.globalMatch(*out);
        std::optional<double> found;
        int count = 0;
        while (matches.hasNext()) {
            found = matches.next().captured(1).toDouble() / 65536.0;
            ++count;
        }
        return count == 1 ? found : std::nullopt;
    }

    // Sets the one playback stream's volume, as a desktop's mixer does.
    bool setStreamVolume(double volume)
    {
        const auto out = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
        if (!out || out->split('\n', Qt::SkipEmptyParts).size() != 1)
            return false;
        const QString index = out->section(QLatin1Char('\t'), 0, 0);
        return pactl({QStringLiteral("set-sink-input-volume"), index, QString::number(qRound(volume * 65536))})
            .has_value();
    }

private:
    void signal(int number)
    {
        if (server_.state() != QProcess::NotRunning)
            ::kill(pid_t(server_.processId()), number);
    }

    static std::optional<QString> pactl(const QStringList& arguments)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socketPath());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("pactl"), arguments);
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished();
            return std::nullopt;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QProcess server_;
};

} // namespace sollumo::test
