#pragma once
// Windows bitmap (BMP) files, read by our own decoder so that every failure
// carries the program's exact message:
//   - the file cannot be opened: EFOpenError "Cannot open file "<full path>". <system text>"
//   - it does not begin with "BM", or its headers are not valid: EInvalidGraphic
//     "Bitmap image is not valid"
//   - it ends inside its headers, palette or pixel data: EReadError "Stream read error"
//   - a zero-byte file is an empty picture, no failure.
// Supported: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, with bit
// field masks (16 and 32 bits), RLE8 and RLE4; bottom-up and top-down rows;
// the old 12-byte core header and the 40/52/56/108/124-byte info headers.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace sollumo::graphics {

// Decodes the bytes of a BMP file. Empty bytes give a null image. The result
// is opaque QImage::Format_RGB32 (alpha in 32-bit files is ignored, as the
// button pictures take their transparency from a key colour).
QImage decodeBitmap(const QByteArray& bytes);

// Reads the file at path (relative paths resolve against the current
// directory) and decodes it.
QImage loadBitmapFile(const QString& path);

// Pictures larger than this many pixels are refused as not valid: a header
// must not make us allocate gigabytes.
inline constexpr qint64 kMaxBitmapPixels = qint64(1) << 26;

} // namespace sollumo::graphics
