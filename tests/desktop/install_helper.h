#pragma once
// Runs `cmake --install` of this build tree into a folder of the test's own,
// and other programs the checks need, with their output kept for messages.

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace sollumo::test {

struct RunResult {
    int exitCode = -1;
    QString output; // standard output and error, merged
    bool ok() const { return exitCode == 0; }
};

inline RunResult runProgram(const QString& program, const QStringList& args,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                            const QString& workingDirectory = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, args);
    RunResult result;
    if (!process.waitForStarted(10000)) {
        result.output = program + QStringLiteral(": ") + process.errorString();
        return result;
    }
    process.waitForFinished(120000);
    result.output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

// Installs this build into `prefix`; with `destDir`, staged below it as a
// package build does.
inline RunResult installTo(const QString& prefix, const QString& destDir = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (destDir.isEmpty())
        env.remove(QStringLiteral("DESTDIR"));
    else
        env.insert(QStringLiteral("DESTDIR"), destDir);
    return runProgram(QStringLiteral(SOLLUMO_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(SOLLUMO_BUILD_DIR), QStringLiteral("--prefix"),
                       prefix},
                      env);
}

// Every file below `root`, as sorted relative paths.
inline QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace sollumo::test
