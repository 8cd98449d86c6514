#pragma once
// The remaining-time display: whole minutes in one label, the seconds within
// the minute in the other. Pure arithmetic on the device's milliseconds, kept
// apart from the window so it can be checked by table.
//
// Truncating division throughout, as the display has always done: a position
// beyond the length (a device that overshoots) gives a negative remainder
// and texts such as "0" / "0-1"; minutes are never folded into hours.

#include <QString>

#include <cstdint>

namespace sollumo::playback {

struct RemainingTimeText {
    QString minutes; // Label1
    QString seconds; // Label4
};

RemainingTimeText remainingTimeText(std::int32_t lengthMs, std::int32_t positionMs);

} // namespace sollumo::playback
