#pragma once
// A picture button that springs back: no caption, never takes the keyboard
// focus, one picture (the "glyph") drawn at its own size centred on the face
// and cut at the edges when larger. The colour of the picture's bottom-left
// pixel is transparent; while disabled the button shows a greyed form of the
// same picture. A button without a picture shows an empty face.
//
// Derived from QToolButton so that the theme's tool-button rules paint the
// face (normal, pressed, disabled); the picture is drawn by us on top.

#include <QImage>
#include <QToolButton>

namespace sollumo::ui {

class SpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit SpeedButton(QWidget* parent = nullptr);

    // The picture as loaded (opaque); a null image means no picture.
    const QImage& glyph() const { return glyph_; }
    void setGlyph(const QImage& bitmap);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QImage glyph_;
    QImage masked_;   // transparent colour keyed out
    QImage disabled_; // greyed form, made on first need
};

} // namespace sollumo::ui
