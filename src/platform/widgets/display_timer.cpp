#include "display_timer.h"

#include <algorithm>

namespace sollumo {

DisplayTimer::DisplayTimer(QObject* parent) : QObject(parent)
{
    timer_.setTimerType(Qt::CoarseTimer);
    timer_.setInterval(std::max(interval_, kMinimumPeriodMs));
    connect(&timer_, &QTimer::timeout, this, &DisplayTimer::OnTimer);
}

void DisplayTimer::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    // An interval of 0 keeps the timer off, as with any desktop timer.
    if (enabled_ && interval_ > 0)
        timer_.start();
    else
        timer_.stop();
}

void DisplayTimer::setInterval(int ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    timer_.setInterval(std::max(ms, kMinimumPeriodMs));
    if (enabled_ && interval_ > 0)
        timer_.start();
    else
        timer_.stop();
}

} // namespace sollumo
