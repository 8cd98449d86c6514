#pragma once
// When the display next changes while a track plays. Its position advances
// one millisecond per millisecond, so what the window shows changes only when
// the remaining whole seconds change (the labels) or when the bar's drawn
// length reaches its next pixel; the display tick sleeps until the first of
// the two. Pure arithmetic, kept apart from the window so it can be checked
// by table.

#include <cstdint>
#include <optional>

namespace sollumo::playback {

// A tick never plans the next sooner than this. A device whose position
// stands still just short of a change (while its output starts) would
// otherwise be asked again every millisecond; this late, a label is still
// right within the screen frame.
inline constexpr int kShortestTickDelayMs = 10;

// Milliseconds of play until the remaining whole seconds, (length - position)
// / 1000 truncated toward zero, take another value: 1 ... 1999 (two
// seconds either side of zero share the value 0).
int msUntilRemainingSecondsChange(std::int32_t lengthMs, std::int32_t positionMs);

// The delay before the next tick: the sooner of the labels' next change and
// the bar's next pixel (at position nextPixelMs, none when the bar cannot
// move any more), no sooner than kShortestTickDelayMs.
int nextTickDelayMs(std::int32_t lengthMs, std::int32_t positionMs, std::optional<std::int32_t> nextPixelMs);

} // namespace sollumo::playback
