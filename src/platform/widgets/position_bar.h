#pragma once
// The progress bar of the window: a position held within a fixed range.
//
// The display tick sets the position many times a second. A plain
// QProgressBar would repaint and announce every one of those changes to
// screen readers; this bar keeps the exact position (Position()) but moves
// what it draws and announces (QProgressBar::value()) only in steps of
// 1/kShownSteps of its range, so assistive technology hears at most a few
// changes a second and the widget repaints only when the picture moves.

#include <QProgressBar>

namespace sollumo {

class PositionBar : public QProgressBar {
    Q_OBJECT
public:
    static constexpr int kShownSteps = 200;

    explicit PositionBar(QWidget* parent = nullptr);

    // Held within [minimum(), maximum()]: above shows full, below empty.
    void setPosition(int position);
    int Position() const { return position_; }

private:
    int shownValue(int position) const;
    int position_ = 0;
};

} // namespace sollumo
