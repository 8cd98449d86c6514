/*
 * Decodes BMP data, from memory or a file, into a 32-bit RGB image. One Cursor walks through the
 * bytes, so the header, the palette and the pixels must be read in that order; the file header's
 * offset may move it forward before the pixels. The header is validated before any size is
 * computed from it, and the row and run decoders rely on that. Malformed fields raise
 * EInvalidGraphic, data that ends early raises EReadError, and empty input gives a null image.
 */
#include "bmp_reader.h"

#include "exceptions.h"
#include "unique_fd.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sollumo::graphics {
namespace {

[[noreturn]] void invalid() { throw EInvalidGraphic(QStringLiteral("Bitmap image is not valid")); }
[[noreturn]] void cutShort() { throw EReadError(QStringLiteral("Stream read error")); }

// Bounds-checked little-endian reads; running past the end is a read error.
class Cursor {
public:
    // Borrows the array's memory, so the array must outlive the cursor and every pointer from
    // take(), and stay unmodified.
    explicit Cursor(const QByteArray& bytes) : data_(reinterpret_cast<const uchar*>(bytes.constData())), size_(bytes.size()) {}

    qsizetype pos() const { return pos_; }
    qsizetype size() const { return size_; }
    void seek(qsizetype p)
    {
        if (p < 0 || p > size_)
            cutShort();
        pos_ = p;
    }
    void need(qint64 n) const
    {
        // Compared with what is left rather than by adding n to pos_, so a huge n cannot overflow
        // the sum.
        if (n < 0 || n > size_ - pos_)
            cutShort();
    }
    quint8 u8()
    {
        need(1);
        return data_[pos_++];
    }
    quint16 u16()
    {
        need(2);
        const quint16 v = quint16(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    quint32 u32()
    {
        need(4);
        // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
        // reach the sign bit.
        const quint32 v = quint32(data_[pos_]) | quint32(data_[pos_ + 1]) << 8 | quint32(data_[pos_ + 2]) << 16
                          | quint32(data_[pos_ + 3]) << 24;
        pos_ += 4;
        return v;
    }
    qint32 i32() { return qint32(u32()); }
    const uchar* take(qint64 n)
    {
        need(n);
        const uchar* p = data_ + pos_;
        pos_ += n;
        return p;
    }

private:
    const uchar* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
};

enum Compression : quint32 { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

struct Header {
    qint64 width = 0;
    qint64 height = 0; // always positive; topDown tells the row order
    bool topDown = false;
    int bits = 0;
    quint32 compression = Rgb;
    quint32 colorsUsed = 0;
    quint32 masks[3] = {0, 0, 0};
    bool core = false;
};

// Spreads a masked channel over 0..255.
struct Channel {
    quint32 mask = 0;
    int shift = 0;
    quint32 max = 0;

    explicit Channel(quint32 m) : mask(m)
    {
        if (!m)
            return;
        // Needs a set bit to stop, which is why a zero mask returns above with max left at 0.
        while (!((m >> shift) & 1))
            ++shift;
        max = m >> shift;
        while (max & (max + 1)) // not contiguous: keep the low run only
            max &= max >> 1;
    }
    // Mask 0x7C00 gives shift 10 and max 31, so pixel 0x4000 yields 16 * 255 / 31 = 131. A channel
    // with no mask reads as 0, which also avoids dividing by zero.
    int value(quint32 pixel) const { return max ? int(((pixel & mask) >> shift & max) * 255 / max) : 0; }
};

Header readHeader(Cursor& in)
{
    Header h;
    const quint32 size = in.u32();
    // The short header has unsigned 16-bit sizes and no compression field, so the row order stays
    // bottom-up and the compression Rgb.
    if (size == 12) {
        h.core = true;
        h.width = in.u16();
        h.height = in.u16();
        if (in.u16() != 1)
            invalid();
        h.bits = in.u16();
    } else if (size >= 40) {
        // Where the size field itself began, so start + size is the header's end however many
        // fields are read: 14 + 40 = 54 in a file with the common header.
        const qint64 start = in.pos() - 4;
        in.need(qint64(size) - 4); // the whole header must be there
        h.width = in.i32();
        const qint32 height = in.i32();
        h.topDown = height < 0;
        // Widened before the sign is flipped, because the lowest 32-bit value has no positive
        // counterpart in 32 bits.
        h.height = height < 0 ? -qint64(height) : height;
        if (in.u16() != 1)
            invalid();
        h.bits = in.u16();
        h.compression = in.u32();
        in.u32(); // image size: often zero, we compute it
        in.u32();
        in.u32();
        h.colorsUsed = in.u32();
        in.u32();
        if (h.compression == BitFields) {
            // Masks follow the 40-byte header, or are part of a longer one.
            for (quint32& m : h.masks)
                m = in.u32();
            // After a 40-byte header the cursor must stay behind the three masks, at start + 52; a
            // longer header has its own end to go to.
            if (size > 40)
                in.seek(start + size);
        } else {
            in.seek(start + size);
        }
    } else {
        invalid();
    }

    // Neither side exceeds 2^31, so the product fits in 64 bits. The limit also bounds the stride
    // and data sizes computed later.
    if (h.width <= 0 || h.height <= 0 || h.width * h.height > kMaxBitmapPixels)
        invalid();
    switch (h.compression) {
    case Rgb:
        if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
            invalid();
        break;
    case Rle8:
    case Rle4:
        // Top-down run-coded pictures are refused, which lets decodeRle count its rows from the
        // bottom without looking at topDown.
        if (h.bits != (h.compression == Rle8 ? 8 : 4) || h.topDown)
            invalid();
        break;
    case BitFields:
        if ((h.bits != 16 && h.bits != 32) || !(h.masks[0] | h.masks[1] | h.masks[2]))
            invalid();
        break;
    default:
        invalid();
    }
    return h;
}

QList<QRgb> readPalette(Cursor& in, const Header& h)
{
    QList<QRgb> palette;
    if (h.bits > 8) {
        // A palette is allowed here but means nothing for the pixels.
        if (!h.core && h.colorsUsed)
            in.take(qint64(h.colorsUsed) * 4);
        return palette;
    }
    // A 4-bit picture has at most 16 entries. A count of 0 means all 16, and a larger count is cut
    // to 16 so that it cannot inflate the read.
    const quint32 full = 1u << h.bits;
    const quint32 count = (h.core || !h.colorsUsed || h.colorsUsed > full) ? full : h.colorsUsed;
    const int entry = h.core ? 3 : 4;
    const uchar* p = in.take(qint64(count) * entry);
    palette.reserve(count);
    // Entries are stored blue, green, red; the fourth byte of the longer form is skipped.
    for (quint32 i = 0; i < count; ++i, p += entry)
        palette.append(qRgb(p[2], p[1], p[0]));
    return palette;
}

QRgb paletteColour(const QList<QRgb>& palette, uint index)
{
    // The palette may hold fewer entries than the pixel depth can index, so an index beyond it
    // becomes black.
    return index < uint(palette.size()) ? palette[index] : qRgb(0, 0, 0);
}

void decodeRows(Cursor& in, const Header& h, const QList<QRgb>& palette, QImage& image)
{
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits need 15 bytes, and (120 + 31)
    // / 32 * 4 gives 16.
    const qint64 stride = (h.width * h.bits + 31) / 32 * 4;
    // Takes all rows in one checked step; the pixel loops below index into them without further
    // checks.
    const uchar* data = in.take(stride * h.height);
    quint32 masks[3] = {h.masks[0], h.masks[1], h.masks[2]};
    // Without masks in the header, 16-bit pixels are read as 5 bits per channel and 32-bit ones as
    // 8; BitFields keeps the header's masks.
    if (h.compression == Rgb && h.bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (h.compression == Rgb && h.bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);

    for (qint64 y = 0; y < h.height; ++y) {
        const uchar* row = data + y * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(h.topDown ? y : h.height - 1 - y)));
        for (qint64 x = 0; x < h.width; ++x) {
            switch (h.bits) {
            case 1:
                // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
                out[x] = paletteColour(palette, (row[x >> 3] >> (7 - (x & 7))) & 1);
                break;
            case 4:
                out[x] = paletteColour(palette, (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
                break;
            case 8:
                out[x] = paletteColour(palette, row[x]);
                break;
            case 24:
                out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            case 16: {
                const quint32 v = quint32(row[2 * x] | row[2 * x + 1] << 8);
                out[x] = qRgb(red.value(v), green.value(v), blue.value(v));
                break;
            }
            default: {
                const uchar* p = row + 4 * x;
                const quint32 v = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
                out[x] = qRgb(red.value(v), green.value(v), blue.value(v));
            }
            }
        }
    }
}

// Run-length encoded pictures (always bottom-up). Pixels the runs never reach
// keep palette entry 0; runs that reach past the edges are clipped.
void decodeRle(Cursor& in, const Header& h, const QList<QRgb>& palette, QImage& image)
{
    const bool four = h.compression == Rle4;
    image.fill(paletteColour(palette, 0));
    qint64 x = 0, y = 0;
    // x advances even when the pixel is clipped, and a run never wraps: only an end-of-line or
    // move code changes y.
    auto put = [&](uint index) {
        if (x < h.width && y < h.height)
            reinterpret_cast<QRgb*>(image.scanLine(int(h.height - 1 - y)))[x] = paletteColour(palette, index);
        ++x;
    };
    for (;;) {
        const quint8 count = in.u8();
        const quint8 value = in.u8();
        if (count > 0) {
            // In 4-bit data the two halves of value alternate, high half first: count 5 with value
            // 0x3A paints 3, A, 3, A, 3.
            for (int i = 0; i < count; ++i)
                put(four ? ((i & 1) ? value & 0xF : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of picture
            return;
        case 2: // move
            x += in.u8();
            y += in.u8();
            break;
        default: { // a literal run, padded to a 16-bit boundary
            // Five 4-bit pixels take 3 bytes plus one of padding; three take 2 bytes and no
            // padding. Skipping the padding keeps the next code pair aligned.
            const int bytes = four ? (value + 1) / 2 : value;
            const uchar* p = in.take(bytes);
            for (int i = 0; i < value; ++i)
                put(four ? ((i & 1) ? p[i / 2] & 0xF : p[i / 2] >> 4) : p[i]);
            if (bytes & 1)
                in.u8();
        }
        }
        // Lets a picture without an end code finish once y has passed the top row. Otherwise the
        // loop ends at the end code or, when the bytes run out, with a read error.
        if (y >= h.height)
            return;
    }
}

} // namespace

QImage decodeBitmap(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    if (bytes.size() < 2 || bytes.at(0) != 'B' || bytes.at(1) != 'M')
        invalid();
    Cursor in(bytes);
    in.u16();
    in.u32();  // file size: not to be trusted
    in.u32();  // reserved
    // With a 40-byte header and no palette the headers end at 54, so a smaller offset is ignored.
    // One beyond the data is clamped to size + 1, which seek() refuses.
    const quint32 offBits = in.u32();
    const Header h = readHeader(in);
    const QList<QRgb> palette = readPalette(in, h);
    // The pixels start where the file header says, unless that points into
    // the headers; then right after the palette.
    if (offBits >= quint32(in.pos()))
        in.seek(qsizetype(qMin<quint64>(offBits, quint64(in.size()) + 1)));

    // A file cut short fails before the picture's memory is taken.
    if (h.compression != Rle8 && h.compression != Rle4)
        in.need((h.width * h.bits + 31) / 32 * 4 * h.height);
    QImage image(int(h.width), int(h.height), QImage::Format_RGB32);
    if (image.isNull())
        invalid();
    if (h.compression == Rle8 || h.compression == Rle4)
        decodeRle(in, h, palette, image);
    else
        decodeRows(in, h, palette, image);
    return image;
}

QImage loadBitmapFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const sys::UniqueFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    int error = fd.get() < 0 ? errno : 0;
    struct stat st {};
    // A folder can be opened read-only and would fail only at the first read, so it is reported
    // here as a failed open.
    if (!error && ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode))
        error = EISDIR;
    if (error) {
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                              .arg(QFileInfo(path).absoluteFilePath(), systemErrorText(error)));
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            cutShort();
        }
        bytes.append(buffer, n);
    }
    return decodeBitmap(bytes);
}

} // namespace sollumo::graphics
