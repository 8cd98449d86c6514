#pragma once
// A button picture ("glyph") as a speed button draws it: the colour of the
// bitmap's bottom-left pixel is transparent wherever it occurs, and a disabled
// button shows a greyed, embossed form derived from the same picture.

#include <QColor>
#include <QImage>

namespace sollumo::graphics {

// The transparent colour of a bitmap: its bottom-left pixel (invalid for a
// null image).
QColor transparentColour(const QImage& bitmap);

// ARGB32 premultiplied copy with every pixel of the transparent colour made
// fully transparent.
QImage maskedGlyph(const QImage& bitmap);

// The disabled form: the picture's shape in `highlight` shifted one pixel
// right and down, under the shape in `shadow`; dark pixels form the shape.
QImage disabledGlyph(const QImage& bitmap, QColor highlight, QColor shadow);

} // namespace sollumo::graphics
