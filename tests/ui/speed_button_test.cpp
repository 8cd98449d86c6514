// How a picture button draws its picture: the bottom-left colour is
// transparent everywhere, the picture is centred at its own size and cut at
// the edges, a strip is one picture, and a disabled button greys it.

#include "speed_button.h"

#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace {

using sollumo::ui::SpeedButton;

const QRgb kMagenta = qRgb(255, 0, 255);

QImage grab(SpeedButton& button) { return button.grab().toImage().convertToFormat(QImage::Format_RGB32); }

std::set<QRgb> colours(const QImage& image)
{
    std::set<QRgb> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.insert(image.pixel(x, y) | 0xFF000000u);
    return out;
}

TEST(SpeedButton, BottomLeftColourIsTransparentEverywhere)
{
    SpeedButton empty;
    empty.resize(38, 41);
    const QImage face = grab(empty);

    // Blue picture with magenta pixels at its corner, in its middle and at
    // its top-right; a 20x20 picture on a 38x41 face starts at (9, 10).
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 200));
    for (QPoint p : {QPoint(0, 19), QPoint(10, 10), QPoint(19, 0)})
        picture.setPixel(p, kMagenta);
    SpeedButton button;
    button.resize(38, 41);
    button.setGlyph(picture);
    const QImage shot = grab(button);

    EXPECT_EQ(colours(shot).count(kMagenta), 0u);
    const QPoint origin(9, 10);
    for (QPoint p : {QPoint(0, 19), QPoint(10, 10), QPoint(19, 0)})
        EXPECT_EQ(shot.pixel(origin + p), face.pixel(origin + p)) << p.x() << "," << p.y();
    EXPECT_EQ(shot.pixel(origin + QPoint(5, 5)), qRgb(0, 0, 200));
    EXPECT_EQ(shot.pixel(origin + QPoint(-1, 5)), face.pixel(origin + QPoint(-1, 5))); // left of the picture
}

TEST(SpeedButton, StripIsShownWholeCentredAndCutAtTheEdges)
{
    // Four 16x16 state pictures side by side, each its own colour.
    const QRgb quarters[] = {qRgb(200, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 200), qRgb(200, 200, 0)};
    QImage strip(64, 16, QImage::Format_RGB32);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 16; ++y)
            strip.setPixel(x, y, quarters[x / 16]);
    strip.setPixel(0, 15, kMagenta);

    SpeedButton button;
    button.resize(41, 41); // narrower than the strip: columns 11..51 show
    button.setGlyph(strip);
    const QImage shot = grab(button);
    const int y = (41 - 16) / 2 + 4;
    EXPECT_EQ(shot.pixel(0, y), quarters[0]);  // column 11 of the strip
    EXPECT_EQ(shot.pixel(20, y), quarters[1]); // column 31
    EXPECT_EQ(shot.pixel(30, y), quarters[2]); // column 41
    EXPECT_EQ(shot.pixel(40, y), quarters[3]); // column 51
}

TEST(SpeedButton, DisabledShowsAGreyedForm)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(kMagenta);
    for (int x = 3; x < 13; ++x)
        for (int y = 3; y < 13; ++y)
            picture.setPixel(x, y, qRgb(20, 20, 160));
    SpeedButton button;
    button.resize(31, 22);
    button.setGlyph(picture);
    button.setEnabled(false);
    const QImage shot = grab(button);

    SpeedButton empty;
    empty.resize(31, 22);
    empty.setEnabled(false);
    EXPECT_EQ(colours(shot).count(qRgb(20, 20, 160)), 0u);
    EXPECT_NE(shot, grab(empty)); // the shape is still there
    const QRgb centre = shot.pixel(15, 11);
    EXPECT_EQ(qRed(centre), qBlue(centre)); // grey, not blue
}

TEST(SpeedButton, SpringsBackAndNeverTakesTheFocus)
{
    SpeedButton button;
    button.resize(31, 22);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(button.isDown());
    EXPECT_FALSE(button.isChecked());
    EXPECT_FALSE(button.hasFocus());
}

} // namespace
