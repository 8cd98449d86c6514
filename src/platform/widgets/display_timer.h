#pragma once
// The window's timer: `Enabled` and `Interval` as the window description sets
// them, one OnTimer signal per tick, on the GUI thread.
//
// The display it drives changes only at moments its tick can foresee, so the
// tick handler may plan the next tick itself instead of waking at a fixed
// rate: setNextTickIn() for a moment it knows, waitForWake() when nothing can
// change until wake() is called (by whoever learns that something changed).
// A tick that plans nothing is followed by the next after the period, as with
// any desktop timer.
//
// Rules the handlers rely on:
// - Switching the timer on while it runs changes nothing: neither the running
//   period nor a planned tick is restarted. Switching it on from off gives
//   the first tick after the interval (at once for the designed 1 ms).
// - Unplanned ticks come no more often than every kMinimumPeriodMs, whatever
//   the interval: a desktop timer has a floor, and the display cannot show
//   more than one change per screen frame anyway.
// - A timer that is off never ticks: setNextTickIn(), waitForWake() and
//   wake() do nothing then.
// - When the system cannot supply a timer, arming one fails with
//   EOutOfResources "Not enough timers available"; switching on then leaves
//   the timer off.

#include <QObject>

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

    // The period unplanned ticks come at.
    int effectivePeriod() const;

    // The next tick comes ms from now (0: as soon as the event loop runs).
    void setNextTickIn(int ms);
    // No tick until wake(), or until the timer is switched off and on again.
    void waitForWake();
    // A tick as soon as the event loop runs.
    void wake() { setNextTickIn(0); }

Q_SIGNALS:
    void OnTimer();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    bool running() const { return enabled_ && interval_ > 0; }
    void arm(int ms);
    void disarm();

    int timerId_ = 0;
    bool enabled_ = false;
    bool planned_ = false; // the tick handler chose what follows its tick
    int interval_ = 1000;
};

} // namespace sollumo
