#include "cover_art_file.h"

#include "file_url.h"
#include "unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sollumo::mpris {
namespace {

// The extension shown in the name; image viewers and shells sniff the
// content anyway, but a name that tells the type is kinder to them.
QByteArray extensionFor(const QString& mimeType)
{
    static const std::pair<const char*, const char*> kKnown[] = {
        {"image/jpeg", ".jpg"}, {"image/png", ".png"}, {"image/gif", ".gif"},
        {"image/webp", ".webp"}, {"image/bmp", ".bmp"}, {"image/tiff", ".tif"},
    };
    for (const auto& [type, extension] : kKnown) {
        if (mimeType == QLatin1String(type))
            return extension;
    }
    return {};
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

CoverArtFile::CoverArtFile() : CoverArtFile(qgetenv("XDG_RUNTIME_DIR")) {}

CoverArtFile::CoverArtFile(QByteArray folder) : folder_(std::move(folder)) {}

CoverArtFile::~CoverArtFile()
{
    remove();
}

bool CoverArtFile::folderUsable() const
{
    if (!folder_.startsWith('/'))
        return false;
    struct stat st {};
    return ::stat(folder_.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void CoverArtFile::remove()
{
    if (path_.isEmpty())
        return;
    ::unlink(path_.constData());
    path_.clear();
}

QString CoverArtFile::replace(const QByteArray& image, const QString& mimeType)
{
    remove();
    if (image.isEmpty() || !folderUsable())
        return {};
    QByteArray path = folder_;
    if (!path.endsWith('/'))
        path += '/';
    path += "sollumo-" + QByteArray::number(qint64(::getpid())) + "-cover-" + QByteArray::number(++serial_)
        + extensionFor(mimeType);
    // A file of this name can only be left by an earlier process of the same
    // id that did not end normally: it is ours to replace.
    ::unlink(path.constData());
    sys::UniqueFd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return {};
    const bool written = writeAll(fd.get(), image);
    if (fd.close() != 0 || !written) {
        ::unlink(path.constData());
        return {};
    }
    path_ = path;
    return fileUrl(path_);
}

} // namespace sollumo::mpris
