#include "remaining_time.h"

namespace sollumo::playback {

RemainingTimeText remainingTimeText(std::int32_t lengthMs, std::int32_t positionMs)
{
    // 64 bits: a length near INT32_MAX minus a negative position must not wrap.
    const std::int64_t remainingMs = std::int64_t{lengthMs} - positionMs;
    const std::int64_t wholeSeconds = remainingMs / 1000;
    const std::int64_t sec = wholeSeconds % 60;
    const std::int64_t min = wholeSeconds / 60;
    RemainingTimeText text;
    text.seconds = sec < 10 ? QStringLiteral("0") + QString::number(sec) : QString::number(sec);
    text.minutes = QString::number(min);
    return text;
}

} // namespace sollumo::playback
