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
//
// Seeking: while a track of known length is open (setTrackLength), the user
// can move the position, in the bar's own fixed scale:
// - A click asks for the position under the pointer (the middle of the pixel
//   clicked), no further than the track's length. A drag shows the pointer's
//   place as the position (drawn and read by assistive technology) and tells
//   it as it moves (dragMoved); the seek is asked for where the button is let
//   go. Positions set meanwhile are kept and shown after the release.
// - With the keyboard focus (a tab stop, taken by Tab, not by a click), the
//   keys a slider answers: Left / Down 5 s back, Right / Up 5 s on, Page Down
//   30 s back, Page Up 30 s on (stepRequested, from where the track stands,
//   which may be beyond the bar's range), Home the start, End the length.
// - Assistive technology setting the accessible value asks for that value,
//   no further than the length.
// With no track, or its length not known yet, none of these does anything.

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

    static constexpr int kStepMs = 5000;
    static constexpr int kPageStepMs = 30000;

    explicit PositionBar(QWidget* parent = nullptr);

    // The open track's length in milliseconds, the furthest a click, End or
    // assistive technology asks for; 0 (no track, or not known) turns seeking
    // off and ends a drag under way without a seek.
    void setTrackLength(int lengthMs);
    int trackLength() const { return trackLength_; }
    bool isDragging() const { return dragging_; }

    // The position a click at x (in the bar's coordinates) asks for: the
    // middle of that pixel in the bar's range, within 0 ... the track's length.
    int positionAt(int x) const;

    // Asks for a seek to positionMs (clicks, drags, Home, End, assistive
    // technology); held within 0 ... the track's length. Nothing without a
    // track of known length.
    void requestSeek(int positionMs);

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

Q_SIGNALS:
    // Move the position to positionMs (within 0 ... the track's length).
    void seekRequested(int positionMs);
    // Move the position by deltaMs from where the track stands.
    void stepRequested(int deltaMs);
    // A drag shows positionMs under the pointer; no seek yet.
    void dragMoved(int positionMs);

protected:
    void initStyleOption(QStyleOptionProgressBar* option) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int drawnLength(int position) const;
    int drawnTrackLength() const;
    void showPosition(int position);
    void dragTo(int position);
    void announceOrWait();
    void announce();

    int position_ = 0; // what is drawn and read: the pointer's place while dragging
    int trackLength_ = 0;
    bool dragging_ = false;
    int heldPosition_ = 0; // set while dragging, shown after it
    QTimer settled_; // runs while a change waits to be announced
    QElapsedTimer sinceAnnounced_;
};

} // namespace sollumo
