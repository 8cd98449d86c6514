#include "display_schedule.h"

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

int nextTickDelayMs(std::int32_t lengthMs, std::int32_t positionMs, std::optional<std::int32_t> nextPixelMs)
{
    std::int64_t delay = msUntilRemainingSecondsChange(lengthMs, positionMs);
    if (nextPixelMs && *nextPixelMs > positionMs)
        delay = std::min<std::int64_t>(delay, std::int64_t{*nextPixelMs} - positionMs);
    return int(std::max<std::int64_t>(delay, kShortestTickDelayMs));
}

} // namespace sollumo::playback
