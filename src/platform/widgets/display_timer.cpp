#include "display_timer.h"

#include "exceptions.h"
#include "guard.h"

#include <QTimerEvent>

#include <algorithm>

namespace sollumo {

DisplayTimer::DisplayTimer(QObject* parent) : QObject(parent) {}

int DisplayTimer::effectivePeriod() const
{
    return std::max(interval_, kMinimumPeriodMs);
}

void DisplayTimer::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    // An interval of 0 keeps the timer off, as with any desktop timer.
    if (on && interval_ > 0)
        arm(interval_);
    else
        disarm();
    enabled_ = on;
}

void DisplayTimer::setInterval(int ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    if (running())
        arm(effectivePeriod());
    else
        disarm();
}

void DisplayTimer::setNextTickIn(int ms)
{
    if (!running())
        return;
    arm(std::max(ms, 0));
    planned_ = true;
}

void DisplayTimer::waitForWake()
{
    if (!running())
        return;
    disarm();
    planned_ = true;
}

// One system timer at a time, re-armed for each tick: precise, because the
// display's changes are planned to the millisecond.
void DisplayTimer::arm(int ms)
{
    disarm();
    timerId_ = startTimer(ms, Qt::PreciseTimer);
    if (timerId_ == 0)
        throw EOutOfResources(QStringLiteral("Not enough timers available"));
}

void DisplayTimer::disarm()
{
    if (timerId_ != 0)
        killTimer(timerId_);
    timerId_ = 0;
}

void DisplayTimer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timerId_) {
        QObject::timerEvent(event);
        return;
    }
    disarm();
    planned_ = false;
    Q_EMIT OnTimer();
    // The handler may have switched the timer off or planned what follows.
    // Nothing may escape into the event loop, hence the guard.
    if (running() && !planned_ && timerId_ == 0)
        runGuarded([this] { arm(effectivePeriod()); });
}

} // namespace sollumo
