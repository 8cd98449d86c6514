#pragma once
// A local path as a file:// URL, made from the path's own bytes: every byte
// but the unreserved ones (letters, digits, - . _ ~) and the slashes is
// percent-encoded. A name that is not valid text in any character set keeps
// its bytes ("caf\xE9.wav" gives "caf%E9.wav"), so the URL names the very file
// on the disk; a conversion to text first would put U+FFFD in its place.

#include <QByteArray>
#include <QString>

namespace sollumo::mpris {

// `absolutePath` begins with a slash.
QString fileUrl(const QByteArray& absolutePath);

} // namespace sollumo::mpris
