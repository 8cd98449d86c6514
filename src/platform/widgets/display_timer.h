#pragma once
// The window's timer: `Enabled` and `Interval` as the window description sets
// them, one OnTimer signal per tick, on the GUI thread.
//
// Two rules the handlers rely on:
// - Switching the timer on while it runs changes nothing: the running period
//   is not restarted (QTimer::start() would restart it).
// - Ticks come no more often than every kMinimumPeriodMs, whatever the
//   interval: a desktop timer has a floor, and the display it drives cannot
//   show more than one change per screen frame anyway. This keeps the process
//   nearly idle while a track plays with the designed interval of 1 ms.

#include <QObject>
#include <QTimer>

namespace sollumo {

class DisplayTimer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinimumPeriodMs = 16;

    explicit DisplayTimer(QObject* parent = nullptr);

    bool Enabled() const { return enabled_; }
    void setEnabled(bool on);

    int Interval() const { return interval_; }
    void setInterval(int ms);

    // The period ticks really come at.
    int effectivePeriod() const { return timer_.interval(); }

Q_SIGNALS:
    void OnTimer();

private:
    QTimer timer_;
    bool enabled_ = false;
    int interval_ = 1000;
};

} // namespace sollumo
