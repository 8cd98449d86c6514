#pragma once
// The progress bar of the window: a position held within a fixed range.
//
// The position is the value exactly as set (held within the range). At every
// moment it is what is drawn and what assistive technology reads (the bar's
// accessible value, and its text). Only how often the two are told of a
// change is limited:
// - The picture is repainted when its drawn length moves by a pixel, and only
//   then. (A plain QProgressBar repaints only after several pixels' worth.)
// - Screen readers hear of a change (QProgressBar's valueChanged, whose
//   value() is the last value they heard of) at most once every
//   kAnnouncePeriodMs. A change that comes sooner waits for the next change
//   that may be announced, or, when the position then stands still, is
//   announced kSettleMs after it. While a track plays the display changes at
//   least once a second, so announcing costs no wake-up of its own.
// - announcePosition() tells them at once: the display tick does so when the
//   device's mode changes (paused, stopped, at the end, a new track).
//
// nextPixelAt() tells the display tick when the picture will next move, so it
// need not wake before.

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <optional>

namespace sollumo {

class PositionBar : public QProgressBar {
    Q_OBJECT
public:
    static constexpr int kAnnouncePeriodMs = 500;
    static constexpr int kSettleMs = 1200;

    explicit PositionBar(QWidget* parent = nullptr);

    // Held within [minimum(), maximum()]: above shows full, below empty.
    void setPosition(int position);
    int Position() const { return position_; }

    // Tells assistive technology of the position now, if it has not heard of it.
    void announcePosition();

    // QProgressBar's text ("%p%" as designed), of the position.
    QString text() const override;

    // The first position after `position` at which the drawn length is a
    // pixel longer; none once the bar is full (or has no room to draw).
    std::optional<int> nextPixelAt(int position) const;

protected:
    void initStyleOption(QStyleOptionProgressBar* option) const override;

private:
    int drawnLength(int position) const;
    int trackLength() const;
    void announceOrWait();
    void announce();

    int position_ = 0;
    QTimer settled_; // runs while a change waits to be announced
    QElapsedTimer sinceAnnounced_;
};

} // namespace sollumo
