/*
 * Turns a button bitmap into pictures ready to draw, keyed on the colour of its bottom-left pixel.
 * The disabled form starts from the masked one, reduces it to a one-colour silhouette and stamps
 * that twice. A null image passes through as an invalid colour or a null image.
 */
#include "glyph.h"

namespace sollumo::graphics {

QColor transparentColour(const QImage& bitmap)
{
    if (bitmap.isNull())
        return {};
    return QColor::fromRgb(bitmap.pixel(0, bitmap.height() - 1));
}

QImage maskedGlyph(const QImage& bitmap)
{
    if (bitmap.isNull())
        return {};
    QImage out = bitmap.convertToFormat(QImage::Format_ARGB32);
    // Alpha is forced to opaque here and in the comparison, so pixels match on colour alone.
    const QRgb key = bitmap.pixel(0, bitmap.height() - 1) | 0xFF000000u;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((row[x] | 0xFF000000u) == key)
                row[x] = 0;
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage disabledGlyph(const QImage& bitmap, QColor highlight, QColor shadow)
{
    if (bitmap.isNull())
        return {};
    // Straight alpha again, so that the grey test reads colours not scaled by their alpha.
    const QImage masked = maskedGlyph(bitmap).convertToFormat(QImage::Format_ARGB32);
    // The shape: opaque pixels darker than mid grey, as the classic greyed
    // button picture takes the dark strokes and drops the light fill.
    QImage shape(masked.size(), QImage::Format_ARGB32);
    shape.fill(0);
    bool any = false;
    for (int y = 0; y < masked.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(masked.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(shape.scanLine(y));
        for (int x = 0; x < masked.width(); ++x) {
            // Pure red has grey 87 and joins the shape; pure yellow has 215 and is left out.
            if (qAlpha(in[x]) && qGray(in[x]) < 192) {
                out[x] = 0xFF000000u;
                any = true;
            }
        }
    }
    if (!any) { // an all-light picture: use every opaque pixel
        for (int y = 0; y < masked.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(masked.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(shape.scanLine(y));
            for (int x = 0; x < masked.width(); ++x)
                out[x] = qAlpha(in[x]) ? 0xFF000000u : 0;
        }
    }
    // One spare row and column take the shifted stamp: a 16x16 shape moved by 1 writes up to index
    // 16.
    QImage result(masked.width() + 1, masked.height() + 1, QImage::Format_ARGB32);
    result.fill(0);
    auto stamp = [&](int dx, int dy, QColor colour) {
        const QRgb c = colour.rgb() | 0xFF000000u;
        for (int y = 0; y < shape.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(result.scanLine(y + dy));
            for (int x = 0; x < shape.width(); ++x) {
                if (in[x])
                    out[x + dx] = c;
            }
        }
    };
    // The highlight goes first; the shadow then covers it wherever they overlap, leaving only a
    // lower-right edge.
    stamp(1, 1, highlight);
    stamp(0, 0, shadow);
    // Keep the picture's own size so that it centres like the enabled form.
    return result.copy(0, 0, masked.width(), masked.height()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace sollumo::graphics
