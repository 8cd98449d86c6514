// Our BMP reader against fixtures made here: handmade headers for every pixel
// format and compression, Qt's own BMP writer as an independent source, and
// the failure texts of broken files.

#include "bmp_reader.h"
#include "exceptions.h"
#include "window_fixture.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using sollumo::graphics::decodeBitmap;
using sollumo::graphics::loadBitmapFile;

// A bitmap file described by its header fields and raw sections. The defaults give an uncompressed
// 24-bit picture of one pixel, so a case names only what differs, but pixels has to be filled in
// to match.
struct Layout {
    // 12 for the old short header, otherwise at least 40.
    int headerSize = 40;
    qint32 width = 1;
    // Negative for rows stored top first.
    qint32 height = 1;
    quint16 bits = 24;
    // 0 none, 1 RLE8, 2 RLE4, 3 bit fields.
    quint32 compression = 0;
    QByteArray masks;   // after a 40-byte header, for bit fields
    QByteArray palette; // 4 bytes an entry (3 with the 12-byte header)
    QByteArray pixels;
    quint32 colorsUsed = 0;
};

void put16(QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
// Lowest byte first whatever the machine's own order: 300 (0x012C) becomes 2C 01 00 00.
void put32(QByteArray& b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Puts the file together without checking that the fields agree, so a test can also describe a
// picture whose pixel data is incomplete.
QByteArray build(const Layout& l)
{
    QByteArray info;
    put32(info, quint32(l.headerSize));
    // The short header holds 16-bit sizes and ends after the bit count: no compression, no colour
    // count, no negative height.
    if (l.headerSize == 12) {
        put16(info, quint16(l.width));
        put16(info, quint16(l.height));
        put16(info, 1);
        put16(info, l.bits);
    } else {
        // The cast keeps the two's complement bits, so a height of -2 is written as FE FF FF FF.
        put32(info, quint32(l.width));
        put32(info, quint32(l.height));
        put16(info, 1);
        put16(info, l.bits);
        put32(info, l.compression);
        put32(info, quint32(l.pixels.size()));
        put32(info, 2835);
        put32(info, 2835);
        put32(info, l.colorsUsed);
        put32(info, 0);
        // Longer headers begin with the same 40 bytes; the rest is zero, 84 bytes for a header of
        // 124.
        info.append(QByteArray(l.headerSize - 40, '\0'));
    }
    // The file header takes 14 bytes, and masks and palette lie before the pixels: 14 + 40 = 54
    // for plain 24 bits, 14 + 12 + 6 = 32 for the short header with two colours.
    const quint32 offBits = quint32(14 + info.size() + l.masks.size() + l.palette.size());
    QByteArray file("BM");
    put32(file, offBits + quint32(l.pixels.size()));
    put32(file, 0);
    put32(file, offBits);
    return file + info + l.masks + l.palette + l.pixels;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Rows of an image, top first, as 0xRRGGBB values.
std::vector<std::vector<quint32>> rows(const QImage& image)
{
    // The alpha byte is masked off, so images of different formats compare by colour alone.
    std::vector<std::vector<quint32>> out;
    for (int y = 0; y < image.height(); ++y) {
        out.emplace_back();
        for (int x = 0; x < image.width(); ++x)
            out.back().push_back(image.pixel(x, y) & 0xFFFFFF);
    }
    return out;
}

struct DecodeCase {
    const char* name;
    Layout layout;
    // Top row first, whereas the layout's pixels start with the bottom row unless the height is
    // negative.
    std::vector<std::vector<quint32>> expected;
};

// Entries are stored blue, green, red, zero: index 0 is black, 1 red, 2 green, 3 blue.
const QByteArray kPalette4 = bytes({0, 0, 0, 0, /**/ 0, 0, 255, 0, /**/ 0, 255, 0, 0, /**/ 255, 0, 0, 0});

// Pixel bytes are written by hand from the format's rules. Colours are stored blue first and rows
// are padded to 4 bytes: in the first case two pixels take 6 bytes and 2 of padding, and the
// leading 0, 0, 255 is the red pixel at the bottom left.
TEST(BmpReader, DecodesEveryPixelFormat)
{
    // In the RLE8 case 3, 1 is three pixels of index 1 on the bottom row, 0, 0 ends the line, 0, 3
    // announces three literal indices (2, 3, 1, then a padding byte) and 0, 1 ends the picture. In
    // the RLE4 case 2, 0x13 gives indices 1 and 3, and 0, 2, 1, 0 moves one pixel right; the
    // skipped pixel is expected as index 0, black. Then 1, 0x20 writes index 2.
    const std::vector<DecodeCase> cases = {
        {"24 bits, bottom-up, padded rows",
         {.width = 2, .height = 2, .bits = 24,
          .pixels = bytes({0, 0, 255, 0, 255, 0, 0, 0, /**/ 255, 0, 0, 255, 255, 255, 0, 0})},
         {{0x0000FF, 0xFFFFFF}, {0xFF0000, 0x00FF00}}},
        {"24 bits, top-down",
         {.width = 1, .height = -2, .bits = 24, .pixels = bytes({0, 0, 255, 0, /**/ 255, 0, 0, 0})},
         {{0xFF0000}, {0x0000FF}}},
        {"32 bits",
         {.width = 2, .height = 1, .bits = 32, .pixels = bytes({1, 2, 3, 99, 0, 0, 255, 0})},
         {{0x030201, 0xFF0000}}},
        {"16 bits, 5-5-5",
         {.width = 2, .height = 1, .bits = 16, .pixels = bytes({0x00, 0x7C, 0x1F, 0x00})},
         {{0xFF0000, 0x0000FF}}},
        {"16 bits, 5-6-5 bit fields",
         {.width = 2, .height = 1, .bits = 16, .compression = 3,
          .masks = bytes({0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}),
          .pixels = bytes({0xE0, 0x07, 0x00, 0xF8})},
         {{0x00FF00, 0xFF0000}}},
        {"8 bits with a short palette",
         {.width = 3, .height = 1, .bits = 8, .palette = kPalette4, .pixels = bytes({1, 2, 3, 0}), .colorsUsed = 4},
         {{0xFF0000, 0x00FF00, 0x0000FF}}},
        {"4 bits",
         {.width = 3, .height = 1, .bits = 4, .palette = kPalette4, .pixels = bytes({0x12, 0x30, 0, 0}), .colorsUsed = 4},
         {{0xFF0000, 0x00FF00, 0x0000FF}}},
        {"1 bit across a byte boundary",
         {.width = 9, .height = 1, .bits = 1, .palette = bytes({0, 0, 0, 0, 255, 255, 255, 0}),
          .pixels = bytes({0b10000001, 0b10000000, 0, 0})},
         {{0xFFFFFF, 0, 0, 0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF}}},
        {"old 12-byte header",
         {.headerSize = 12, .width = 2, .height = 1, .bits = 1, .palette = bytes({0, 0, 0, 0, 0, 255}),
          .pixels = bytes({0b01000000, 0, 0, 0})},
         {{0x000000, 0xFF0000}}},
        {"124-byte header",
         {.headerSize = 124, .width = 1, .height = 1, .bits = 24, .pixels = bytes({9, 8, 7, 0})},
         {{0x070809}}},
        {"RLE8: a run, a line end, a literal run",
         {.width = 3, .height = 2, .bits = 8, .compression = 1, .palette = kPalette4,
          .pixels = bytes({3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 1}), .colorsUsed = 4},
         {{0x00FF00, 0x0000FF, 0xFF0000}, {0xFF0000, 0xFF0000, 0xFF0000}}},
        {"RLE4: alternating run and a move",
         {.width = 4, .height = 1, .bits = 4, .compression = 2, .palette = kPalette4,
          .pixels = bytes({2, 0x13, 0, 2, 1, 0, 1, 0x20, 0, 1}), .colorsUsed = 4},
         {{0xFF0000, 0x0000FF, 0x000000, 0x00FF00}}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = decodeBitmap(build(c.layout));
        EXPECT_EQ(rows(image), c.expected);
    }
}

TEST(BmpReader, ReadsWhatQtWrites)
{
    // A width of 5 makes rows that need padding: 5 bytes at 8 bits a pixel, a single byte at 1
    // bit, each filled up to a multiple of 4.
    QImage colour(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            colour.setPixel(x, y, qRgb(x * 50, y * 80, 200 - x * 20));
    for (const QImage& image : {colour, colour.convertToFormat(QImage::Format_Indexed8),
                                colour.convertToFormat(QImage::Format_Mono)}) {
        SCOPED_TRACE(image.format());
        // The reduced formats may change colours, Mono down to two, so each result is compared
        // with the converted image and not with the original.
        EXPECT_EQ(rows(decodeBitmap(sollumo::test::bmpBytes(image))),
                  rows(image.convertToFormat(QImage::Format_RGB32)));
    }
}

// No bytes at all give a null image without an exception, while a single byte is already an
// invalid picture in the cases below.
TEST(BmpReader, EmptyFileIsAnEmptyPicture) { EXPECT_TRUE(decodeBitmap(QByteArray()).isNull()); }

struct FailCase {
    const char* name;
    QByteArray bytes;
    const char* className;
    const char* message;
};

TEST(BmpReader, BrokenFilesFailWithTheirMessage)
{
    // 54 bytes of headers and two rows of 8 bytes, 70 in all. The patches below use offsets from
    // the start of the file: 10 pixel start, 14 header size, 18 width, 22 height, 28 bits, 30
    // compression.
    const QByteArray good = build({.width = 2, .height = 2, .bits = 24, .pixels = QByteArray(16, '\x10')});
    QByteArray png("\x89PNG\r\n\x1a\n");
    // Long enough to hold both headers, so the file has to be refused for its content and not for
    // its length.
    png.append(QByteArray(64, '\0'));
    // Works on a copy and replaces as many bytes as it puts in, so cases stay independent and the
    // file keeps its length.
    auto patched = [&](int offset, QByteArray with) { return QByteArray(good).replace(offset, with.size(), with); };
    const char* invalid = "Bitmap image is not valid";
    const char* readError = "Stream read error";
    // Wrong values are expected as an invalid graphic, missing bytes as a read error. The giant
    // picture is 65536 pixels each way; the pixel start of 256 lies beyond the file's 70 bytes;
    // the RLE data stops after one run of two pixels.
    const std::vector<FailCase> cases = {
        {"a PNG file", png, "EInvalidGraphic", invalid},
        {"a text file", QByteArray("Hello, world: not a picture at all\r\n"), "EInvalidGraphic", invalid},
        {"one byte", QByteArray("B"), "EInvalidGraphic", invalid},
        {"header size 20", patched(14, bytes({20, 0, 0, 0})), "EInvalidGraphic", invalid},
        {"width 0", patched(18, bytes({0, 0, 0, 0})), "EInvalidGraphic", invalid},
        {"height 0", patched(22, bytes({0, 0, 0, 0})), "EInvalidGraphic", invalid},
        {"7 bits a pixel", patched(28, bytes({7, 0})), "EInvalidGraphic", invalid},
        {"unknown compression", patched(30, bytes({9, 0, 0, 0})), "EInvalidGraphic", invalid},
        {"a giant picture", patched(18, bytes({0, 0, 1, 0})).replace(22, 4, bytes({0, 0, 1, 0})), "EInvalidGraphic",
         invalid},
        {"cut inside the file header", good.left(10), "EReadError", readError},
        {"cut inside the info header", good.left(30), "EReadError", readError},
        {"cut inside the pixels", good.left(good.size() - 1), "EReadError", readError},
        {"pixels said to start beyond the end", patched(10, bytes({0, 1, 0, 0})), "EReadError", readError},
        {"RLE without an end", build({.width = 4, .height = 4, .bits = 8, .compression = 1, .palette = kPalette4,
                                      .pixels = bytes({2, 1}), .colorsUsed = 4}),
         "EReadError", readError},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decodeBitmap(c.bytes);
            ADD_FAILURE() << "no failure";
        } catch (const sollumo::Exception& e) {
            // The base class is caught and the name compared, so a failure of the wrong class
            // shows up as a mismatch with its case name.
            EXPECT_STREQ(e.className(), c.className);
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
    }
}

TEST(BmpReader, FileThatCannotBeOpenedNamesItsFullPath)
{
    sollumo::test::WorkDir dir;
    // A folder with a bitmap's name exists, so the failure has to come from opening it and not
    // from finding it.
    QDir().mkdir("folder.bmp");
    // The texts are the system's own wording for ENOENT and EISDIR.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Resource/graphics/button/play.bmp", "No such file or directory"},
        {"folder.bmp", "Is a directory"},
    };
    for (const auto& [relative, text] : cases) {
        SCOPED_TRACE(relative);
        try {
            loadBitmapFile(QString::fromLatin1(relative));
            ADD_FAILURE() << "no failure";
        } catch (const sollumo::EFOpenError& e) {
            // Both values go into one arg call, so a percent sign followed by a digit in the path
            // is not taken for a placeholder.
            EXPECT_EQ(e.message(), QStringLiteral("Cannot open file \"%1\". %2")
                                       .arg(dir.file(QString::fromLatin1(relative)), QString::fromLatin1(text)));
        }
    }
}

} // namespace
