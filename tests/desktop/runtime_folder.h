#pragma once
// A runtime folder of the test's own: a private temporary folder put in
// XDG_RUNTIME_DIR while the object lives, so that the media controls write
// their cover file there and nowhere else.

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

namespace sollumo::test {

class RuntimeFolder {
public:
    RuntimeFolder() : previous_(qgetenv("XDG_RUNTIME_DIR")), had_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
    }
    ~RuntimeFolder()
    {
        if (had_)
            qputenv("XDG_RUNTIME_DIR", previous_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    QString path() const { return dir_.path(); }
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool had_;
};

} // namespace sollumo::test
