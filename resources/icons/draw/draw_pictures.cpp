// Draws the application icon (an amethyst with a note) in every size the
// program embeds, and the tree and scroll-bar pictures of the Amethyst Kamri
// theme. Each size is drawn from the vector shapes, not scaled from 256.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

QPolygonF poly(std::initializer_list<QPointF> points) { return QPolygonF(points); }

// Works in a 256-unit square and relies on painting order: body, facets, facet lines, outline,
// then the note over them all.
QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Pen widths scale along with the coordinates: a pen of 8 units is 8 pixels wide at size 256
    // but only 1 pixel at size 32.
    p.scale(size / 256.0, size / 256.0);

    // The gem: a table, a crown down to the girdle, a pavilion to the tip.
    const QPointF tl(78, 34), tr(178, 34), gl(18, 98), gr(238, 98), tip(128, 240);
    const QPointF gm1(78, 98), gm2(128, 98), gm3(178, 98);
    const QColor outline(0x4a, 0x22, 0x78);

    // The gradient runs from the table's y to the tip's, so its stops are fractions of the gem's
    // height; 0.45 falls at about y = 127, a little below the girdle at 98.
    QLinearGradient body(0, 34, 0, 240);
    body.setColorAt(0, QColor(0xc9, 0xa6, 0xee));
    body.setColorAt(0.45, QColor(0x94, 0x58, 0xd0));
    body.setColorAt(1, QColor(0x5a, 0x28, 0x92));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    // The facets below cover all of this except the triangle gm1, gm2, tip, where the gradient
    // stays visible. Elsewhere it backs the antialiased seams between facets, which would
    // otherwise be partly transparent.
    p.drawPolygon(poly({tl, tr, gr, tip, gl}));

    // Facets in lighter and darker tones.
    p.setBrush(QColor(0xe6, 0xd4, 0xfa));
    p.drawPolygon(poly({tl, tr, gm2}));
    p.setBrush(QColor(0xb8, 0x8c, 0xe6));
    p.drawPolygon(poly({tl, gm2, gm1}));
    p.drawPolygon(poly({tr, gm3, gm2}));
    p.setBrush(QColor(0xd2, 0xb6, 0xf2));
    p.drawPolygon(poly({tl, gm1, gl}));
    p.setBrush(QColor(0x9e, 0x6a, 0xd6));
    p.drawPolygon(poly({tr, gr, gm3}));
    p.setBrush(QColor(0x7c, 0x44, 0xb6));
    p.drawPolygon(poly({gm2, gm3, tip}));
    p.setBrush(QColor(0xa8, 0x78, 0xdc));
    p.drawPolygon(poly({gl, gm1, tip}));
    p.setBrush(QColor(0x68, 0x34, 0xa2));
    p.drawPolygon(poly({gm3, gr, tip}));

    // Without this the closing drawPolygon of the outline would fill the whole gem with the last
    // facet's colour.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x4a, 0x22, 0x78, 110), 3));
    p.drawLine(gl, gr);
    p.drawPolyline(poly({gm1, tl, gm2, tr, gm3}));
    p.drawPolyline(poly({gm1, tip, gm3}));
    p.drawLine(gm2, tip);
    // Small sizes get a thicker pen: at size 16, 14 units make about 0.9 pixel, where 8 would make
    // only half a pixel.
    p.setPen(QPen(outline, size < 32 ? 14 : 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(poly({tl, tr, gr, tip, gl}));

    // The note: a golden eighth note standing on the pavilion.
    QPainterPath note;
    note.addEllipse(QPointF(106, 176), 30, 22);
    note.addRect(QRectF(126, 62, 12, 114));
    QPainterPath flag;
    // The flag begins and ends on the stem's right edge, x = 126 + 12 = 138.
    flag.moveTo(138, 62);
    flag.cubicTo(170, 80, 196, 100, 180, 142);
    flag.cubicTo(182, 116, 164, 102, 138, 96);
    flag.closeSubpath();
    note = note.united(flag);
    QLinearGradient gold(0, 60, 0, 200);
    gold.setColorAt(0, QColor(0xff, 0xe8, 0x8a));
    gold.setColorAt(1, QColor(0xe0, 0xa8, 0x22));
    p.setPen(QPen(QColor(0x6a, 0x44, 0x08), size < 32 ? 12 : 6, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(gold);
    p.drawPath(note);
    return image;
}

const QColor kLine(0xb3, 0xa0, 0xcc);
const QColor kBox(0x8e, 0x76, 0xad);
const QColor kSign(0x6b, 0x3f, 0xa0);
const QColor kArrow(0x5c, 0x4a, 0x78);

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it must be cleared before anything is drawn on
    // part of it.
    image.fill(Qt::transparent);
    return image;
}

// Tree lines, 19 pixels wide like the tree's indent, drawn pixel by pixel so
// they stay one pixel sharp.
QImage treeLines(bool up, bool down, bool right)
{
    QImage image = blank(19, 19);
    // Both halves include the centre pixel 9, so any combination of arms meets without a gap. For
    // up and right, the column covers 0 to 9 and the row below covers 9 to 18.
    for (int y = 0; y < 19; ++y)
        if ((up && y <= 9) || (down && y >= 9))
            image.setPixelColor(9, y, kLine);
    if (right)
        for (int x = 9; x < 19; ++x)
            image.setPixelColor(x, 9, kLine);
    return image;
}

// An open node gets a minus; a closed one gets the extra vertical stroke that makes it a plus.
QImage expandBox(bool open)
{
    QImage image = blank(9, 9);
    QPainter p(&image);
    QLinearGradient face(0, 0, 0, 9);
    face.setColorAt(0, Qt::white);
    face.setColorAt(1, QColor(0xe8, 0xdc, 0xf5));
    p.fillRect(1, 1, 7, 7, face);
    p.setPen(kBox);
    // A one-pixel outline of width 8 covers pixels 0 to 8, which fills the 9-pixel image and
    // frames the 7-pixel face.
    p.drawRect(0, 0, 8, 8);
    p.setPen(kSign);
    p.drawLine(2, 4, 6, 4);
    if (!open)
        p.drawLine(4, 2, 4, 6);
    return image;
}

// The triangle points up at angle 0, and positive angles turn it clockwise, so 90 points right and
// -90 left.
QImage arrow(int angle)
{
    QImage image = blank(8, 8);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the centre first makes the rotation turn about the middle of the
    // picture, not its corner.
    p.translate(4, 4);
    p.rotate(angle);
    p.setPen(Qt::NoPen);
    p.setBrush(kArrow);
    p.drawPolygon(poly({{-3.5, 1.8}, {3.5, 1.8}, {0, -2.2}}));
    return image;
}

// Does not create folders: the target folder must already exist, or the save fails and is reported
// here.
bool save(const QImage& image, const QString& path)
{
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt removes the options it recognises from argc, so the check below counts only what is left.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_pictures RESOURCES_FOLDER\n");
        return 2;
    }
    const QString resources = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    // The &= operator does not short-circuit, so one failed picture still lets the rest be
    // written, and the exit code becomes 1.
    for (int size : {256, 128, 48, 32, 24, 16})
        ok &= save(drawIcon(size), QStringLiteral("%1/icons/sollumo-%2.png").arg(resources).arg(size));
    const QString theme = resources + QStringLiteral("/theme/AMETHYSTKAMRI/");
    ok &= save(treeLines(true, true, false), theme + QStringLiteral("vline.png"));
    ok &= save(treeLines(true, true, true), theme + QStringLiteral("branch-more.png"));
    ok &= save(treeLines(true, false, true), theme + QStringLiteral("branch-end.png"));
    ok &= save(expandBox(false), theme + QStringLiteral("branch-closed.png"));
    ok &= save(expandBox(true), theme + QStringLiteral("branch-open.png"));
    ok &= save(arrow(0), theme + QStringLiteral("arrow-up.png"));
    ok &= save(arrow(180), theme + QStringLiteral("arrow-down.png"));
    ok &= save(arrow(-90), theme + QStringLiteral("arrow-left.png"));
    ok &= save(arrow(90), theme + QStringLiteral("arrow-right.png"));
    return ok ? 0 : 1;
}
