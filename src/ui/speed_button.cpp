/*
 * Draws a button in two layers: the style paints an empty face, then paintEvent() draws the
 * picture over it. setGlyph() derives the keyed picture at once but only drops the greyed one,
 * which is rebuilt when the button is next painted disabled.
 */
#include "speed_button.h"

#include "glyph.h"

#include <QEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace sollumo::ui {

SpeedButton::SpeedButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    setCheckable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void SpeedButton::setGlyph(const QImage& bitmap)
{
    glyph_ = bitmap;
    masked_ = graphics::maskedGlyph(bitmap);
    disabled_ = QImage();
    update();
}

void SpeedButton::changeEvent(QEvent* event)
{
    // The greyed form takes its colours from the palette, so one made earlier would show the old
    // ones.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        disabled_ = QImage();
    QToolButton::changeEvent(event);
}

void SpeedButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    if (masked_.isNull())
        return;
    const bool enabled = isEnabled();
    if (!enabled && disabled_.isNull())
        disabled_ = graphics::disabledGlyph(glyph_, palette().color(QPalette::Light), palette().color(QPalette::Dark));
    const QImage& picture = enabled ? masked_ : disabled_;
    // Centred at its own size; a pressed face moves it by one pixel.
    const int shift = isDown() ? 1 : 0;
    // A 16-pixel picture on a 24-pixel face starts at 4, or 5 when pressed; a larger picture
    // starts at a negative offset.
    const QPoint topLeft((width() - picture.width()) / 2 + shift, (height() - picture.height()) / 2 + shift);
    painter.setClipRect(rect());
    painter.drawImage(topLeft, picture);
}

} // namespace sollumo::ui
