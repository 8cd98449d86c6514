#pragma once
// The open track's embedded picture as a file, for the media controls'
// mpris:artUrl: a desktop shell reads a cover only from a URL, and the
// player's own data has none to give.
//
// The one file the player writes besides its playlist. It lives in the
// user's private runtime folder ($XDG_RUNTIME_DIR, a memory file system that
// the session empties at log-out), readable by its owner only (0600), and
// there is at most one at a time: each track's picture replaces the last one,
// and the file is removed when no track has a picture and when this object
// goes (at exit). Its name carries the process id and a serial number, so
// that two players never share it and a client that keeps pictures by URL
// shows the new cover rather than the one it kept.
//
// A runtime folder that is not set, not absolute, not a folder, not the
// user's own or writable by others is not used: no file, no URL. A file is
// created only new (O_EXCL, never through a link), so nothing else that
// stands in the folder is ever written.
//
// Thread: any single thread; the media controls use it on the GUI thread.

#include <QByteArray>
#include <QString>

namespace sollumo::mpris {

class CoverArtFile {
public:
    // In the folder $XDG_RUNTIME_DIR names now.
    CoverArtFile();
    // In `folder` (file-system bytes).
    explicit CoverArtFile(QByteArray folder);
    // Removes the file.
    ~CoverArtFile();
    CoverArtFile(const CoverArtFile&) = delete;
    CoverArtFile& operator=(const CoverArtFile&) = delete;

    // Removes the previous file and writes `image` (the picture file's own
    // bytes, of MIME type `mimeType`) to a new one. Returns its file:// URL,
    // or "" when there is no image or it could not be written (no file then).
    QString replace(const QByteArray& image, const QString& mimeType);

    // Removes the file, if there is one.
    void remove();

    // The file's path; empty when there is none.
    const QByteArray& path() const { return path_; }

private:
    bool folderUsable() const;

    QByteArray folder_;
    QByteArray path_;
    unsigned serial_ = 0;
};

} // namespace sollumo::mpris
