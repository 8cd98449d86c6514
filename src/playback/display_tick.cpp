#include "display_tick.h"

#include "exceptions.h"
#include "guard.h"
#include "media_player.h"
#include "position_bar.h"

#include <QTimerEvent>

#include <algorithm>

namespace sollumo::playback {

int msUntilRemainingSecondsChange(std::int32_t lengthMs, std::int32_t positionMs)
{
    const std::int64_t remaining = std::int64_t{lengthMs} - positionMs;
    // Truncation toward zero makes (-1000, 1000) one whole second, 0: from
    // there the next change is at -1000. Above it, the next change is one
    // millisecond below the current whole second; below it, at the next
    // whole second further down.
    if (remaining >= 1000)
        return int(remaining % 1000 + 1);
    if (remaining > -1000)
        return int(remaining + 1000);
    return int(remaining % 1000 + 1000);
}

int nextTickDelayMs(std::int32_t lengthMs, std::int32_t positionMs, std::optional<std::int32_t> nextPixelMs,
                    int msStoodStill)
{
    std::int64_t delay = kRestingTickDelayMs; // no length: the position is held at 0
    if (lengthMs > 0 && msStoodStill > 0) {
        delay = msStoodStill;
    } else if (lengthMs > 0) {
        delay = msUntilRemainingSecondsChange(lengthMs, positionMs);
        if (nextPixelMs && *nextPixelMs > positionMs)
            delay = std::min<std::int64_t>(delay, std::int64_t{*nextPixelMs} - positionMs);
    }
    return int(std::clamp<std::int64_t>(delay, kShortestTickDelayMs, kRestingTickDelayMs));
}

DisplayTick::DisplayTick(PositionBar* bar, media::MediaPlayer* device, QObject* parent)
    : QObject(parent), bar_(bar)
{
    connect(device, &media::MediaPlayer::modeChanged, this, guarded([this](media::Mode) { modeChanged(); }),
            Qt::QueuedConnection);
    connect(device, &media::MediaPlayer::lengthChanged, this, guarded([this](std::int32_t) { lengthChanged(); }),
            Qt::QueuedConnection);
}

void DisplayTick::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    if (on && interval_ > 0)
        arm(interval_);
    else
        disarm();
    enabled_ = on;
    afterWake_ = on;
}

void DisplayTick::setInterval(int ms)
{
    const bool wasRunning = running();
    interval_ = ms;
    if (!running()) {
        disarm();
    } else if (!wasRunning) {
        arm(interval_);
        afterWake_ = true;
    }
}

void DisplayTick::plan(std::int32_t lengthMs, std::int32_t positionMs, media::Mode mode)
{
    if (!running())
        return;
    planned_ = true;
    if (afterWake_ || mode != media::Mode::Playing)
        bar_->announcePosition();
    if (mode != media::Mode::Playing) {
        disarm();
        return;
    }
    arm(nextTickDelayMs(lengthMs, positionMs, bar_->nextPixelAt(positionMs), msStoodStill(positionMs)));
}

void DisplayTick::waitForModeChange()
{
    if (!running())
        return;
    planned_ = true;
    disarm();
}

// The position a track just started, resumed or was chosen at is a new
// start, not a standstill.
int DisplayTick::msStoodStill(std::int32_t positionMs)
{
    if (afterWake_ || positionMs != lastPosition_ || !stillSince_.isValid()) {
        lastPosition_ = positionMs;
        stillSince_.start();
        return 0;
    }
    return int(std::clamp<qint64>(stillSince_.elapsed(), 1, kRestingTickDelayMs));
}

void DisplayTick::modeChanged()
{
    if (!running()) {
        // Stopped: the tick is off, and the bar keeps what the last tick
        // showed; a screen reader hears it now rather than later.
        bar_->announcePosition();
        return;
    }
    afterWake_ = true;
    arm(0);
}

// A length the device learned while playing: the countdown and the bar can
// start at once instead of after the back-off's wait.
void DisplayTick::lengthChanged()
{
    if (running())
        arm(0);
}

// One system timer at a time, re-armed for each tick: precise, because the
// display's changes are planned to the millisecond.
void DisplayTick::arm(int ms)
{
    disarm();
    timerId_ = startTimer(std::max(ms, 0), Qt::PreciseTimer);
    if (timerId_ == 0)
        throw EOutOfResources(QStringLiteral("Not enough timers available"));
}

void DisplayTick::disarm()
{
    if (timerId_ != 0)
        killTimer(timerId_);
    timerId_ = 0;
}

void DisplayTick::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timerId_) {
        QObject::timerEvent(event);
        return;
    }
    disarm();
    planned_ = false;
    Q_EMIT OnTimer();
    afterWake_ = false;
    // A handler that failed before it planned: look again after a rest, as
    // when nothing is known. Nothing may escape into the event loop.
    if (running() && !planned_)
        runGuarded([this] { arm(kRestingTickDelayMs); });
}

} // namespace sollumo::playback
