#pragma once
// Shared fixtures of the window tests: a working folder made at test time
// (Resource/ with pictures and a playlist) that becomes the current directory,
// and a log of the failures that reach the guard.

#include "exceptions.h"
#include "guard.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace sollumo::test {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write fixture " + path.toStdString());
    f.write(bytes);
}

// A 24-bit Windows bitmap of the image, written by Qt's own BMP writer.
inline QByteArray bmpBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
    return bytes;
}

// A button picture: a filled square with a magenta bottom-left corner.
inline QImage samplePicture(QRgb fill, int size = 16)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(fill);
    image.setPixel(0, size - 1, qRgb(255, 0, 255));
    return image;
}

inline const QStringList kGlyphFiles = {"play.bmp", "pause.bmp", "stop.bmp", "plus_playlist_treck.bmp",
                                        "minus_playlist_treck.bmp"};

// A temporary working folder, current while the object lives.
class WorkDir {
public:
    WorkDir() : previous_(QDir::currentPath())
    {
        if (!dir_.isValid())
            throw std::runtime_error("no temporary folder");
        QDir::setCurrent(dir_.path());
    }
    ~WorkDir() { QDir::setCurrent(previous_); }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.path() + u'/' + relative; }

    // All five pictures and a playlist with the given content.
    void prepareResource(const QByteArray& playlist)
    {
        QRgb colour = qRgb(40, 60, 200);
        for (const QString& name : kGlyphFiles) {
            writeFile(file("Resource/graphics/button/" + name), bmpBytes(samplePicture(colour)));
            colour += 0x101010;
        }
        writeFile(file("Resource/Playlist/Playlist.txt"), playlist);
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

struct Failure {
    QString className;
    QString message;
};

// Collects every failure handed to the guard's sink while it lives.
class FailureLog {
public:
    FailureLog()
    {
        previous_ = setExceptionSink([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const Exception& ex) {
                failures.push_back({QString::fromLatin1(ex.className()), ex.displayMessage()});
            } catch (const std::exception& ex) {
                failures.push_back({QStringLiteral("std::exception"), QString::fromUtf8(ex.what())});
            }
        });
    }
    ~FailureLog() { setExceptionSink(previous_); }
    FailureLog(const FailureLog&) = delete;
    FailureLog& operator=(const FailureLog&) = delete;

    std::vector<Failure> failures;

private:
    ExceptionSink previous_;
};

} // namespace sollumo::test
