#pragma once
// The display tick, Timer2: when the window next reads the device and shows
// its position. The whole policy lives here; the tick handler only reads,
// shows, and hands what it showed to plan().
//
// - While a track plays, its position advances one millisecond per
//   millisecond, so what the window shows changes only when the remaining
//   whole seconds change (the labels) or when the bar's drawn length reaches
//   its next pixel: the next tick comes at the first of the two.
// - Never more than kFastestTicksPerSecond: the screen cannot show more.
// - When the plan cannot hold, it backs off instead of asking again and
//   again: with a length of 0 (not known yet: the position is held at 0) the
//   next tick comes after kRestingTickDelayMs; when the position stood still
//   since the last tick (the output still starting, a stalled stream), the
//   wait doubles with each tick up to kRestingTickDelayMs. A length the
//   device learns while playing gives a tick at once.
// - In every other mode nothing can change until the device's mode does, so
//   no tick comes until then. The tick follows the device's mode itself: each
//   change gives a tick at once, which shows that mode's final values, and
//   tells assistive technology of the bar's position at once (paused,
//   stopped, at the end, a new track); between those the bar limits its
//   notices itself (position_bar.h).
//
// Like a desktop timer it is switched on and off (Enabled) and its first tick
// after switching on comes after Interval (1 ms in the window description:
// at once). Switching it on while on changes nothing. Off, it never ticks.
// A tick whose handler planned nothing (it failed first) is followed by the
// next after kRestingTickDelayMs.
// When the system cannot supply a timer, arming one fails with
// EOutOfResources "Not enough timers available"; switching on then leaves the
// tick off.
//
// Thread: the GUI thread only. OnTimer is emitted from the event loop; the
// mode changes are taken queued, so the device is never asked from inside one
// of its own calls, and after the handler that changed the mode has switched
// the tick on or off as it does.

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <optional>

namespace sollumo {
class PositionBar;
}

namespace sollumo::media {
class MediaPlayer;
enum class Mode;
}

namespace sollumo::playback {

inline constexpr int kFastestTicksPerSecond = 25;
inline constexpr int kShortestTickDelayMs = 1000 / kFastestTicksPerSecond;
inline constexpr int kRestingTickDelayMs = 1000;

// Milliseconds of play until the remaining whole seconds, (length - position)
// / 1000 truncated toward zero, take another value: 1 ... 1999 (two
// seconds either side of zero share the value 0).
int msUntilRemainingSecondsChange(std::int32_t lengthMs, std::int32_t positionMs);

// The delay before the next tick while a track plays, from what the tick
// showed: the sooner of the labels' next change and the bar's next pixel (at
// position nextPixelMs; none once the bar cannot move any more), held within
// [kShortestTickDelayMs, kRestingTickDelayMs]. msStoodStill: how long the
// position has not moved (0: it moved since the last tick); a position that
// stands still makes the wait as long as the standstill so far.
int nextTickDelayMs(std::int32_t lengthMs, std::int32_t positionMs, std::optional<std::int32_t> nextPixelMs,
                    int msStoodStill);

class DisplayTick : public QObject {
    Q_OBJECT
public:
    // bar: the bar the ticks show the position on, for its pixels and its
    // notices; device: the device whose mode changes wake the tick. Both must
    // outlive the tick (in the window, all three are its children, the tick
    // made last).
    DisplayTick(PositionBar* bar, media::MediaPlayer* device, QObject* parent = nullptr);

    bool Enabled() const { return enabled_; }
    void setEnabled(bool on);

    // The delay of the first tick after switching on; 0 keeps the tick off,
    // as with any desktop timer.
    int Interval() const { return interval_; }
    void setInterval(int ms);

    // The tick handler's last step: it showed `positionMs` against `lengthMs`
    // with the device in `mode`. Plans the next tick.
    void plan(std::int32_t lengthMs, std::int32_t positionMs, media::Mode mode);
    // The tick handler showed nothing (no device open): no tick until the
    // device's mode changes.
    void waitForModeChange();

Q_SIGNALS:
    void OnTimer();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    bool running() const { return enabled_ && interval_ > 0; }
    void modeChanged();
    void lengthChanged();
    int msStoodStill(std::int32_t positionMs);
    void arm(int ms);
    void disarm();

    PositionBar* bar_;
    int timerId_ = 0;
    bool enabled_ = false;
    int interval_ = 1000;
    bool planned_ = false;   // the handler of the tick under way planned what follows
    bool afterWake_ = false; // the tick under way (or next) is the first since a mode change or switching on
    std::int32_t lastPosition_ = 0;
    QElapsedTimer stillSince_; // since the position was first seen at lastPosition_
};

} // namespace sollumo::playback
