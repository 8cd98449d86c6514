#include "display_schedule.h"
#include "remaining_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace sollumo::playback {
namespace {

// After msUntilRemainingSecondsChange(L, P) ms of play the seconds label must
// show another text, and one millisecond sooner the same text: checked
// against the display's own arithmetic, so the two cannot drift apart.
TEST(DisplaySchedule, LabelsChangeExactlyWhenPlanned)
{
    const std::int32_t lengths[] = {2300, 3000, 240000, 7265000};
    for (const std::int32_t length : lengths) {
        // The start, and the end with a device's overshoot past it.
        std::vector<std::int32_t> positions;
        for (std::int32_t p = -50; p <= 5000; p += 37)
            positions.push_back(p);
        for (std::int32_t p = length - 2600; p <= length + 2600; p += 37)
            positions.push_back(p);
        for (const std::int32_t position : positions) {
            SCOPED_TRACE(testing::Message() << "L=" << length << " P=" << position);
            const int wait = msUntilRemainingSecondsChange(length, position);
            ASSERT_GE(wait, 1);
            ASSERT_LE(wait, 1999);
            const RemainingTimeText now = remainingTimeText(length, position);
            const RemainingTimeText justBefore = remainingTimeText(length, position + wait - 1);
            const RemainingTimeText after = remainingTimeText(length, position + wait);
            EXPECT_EQ(justBefore.seconds, now.seconds);
            EXPECT_EQ(justBefore.minutes, now.minutes);
            EXPECT_TRUE(after.seconds != now.seconds || after.minutes != now.minutes);
        }
    }
}

struct Row {
    std::int32_t length;
    std::int32_t position;
    std::optional<std::int32_t> nextPixel;
    int delay;
};

TEST(DisplaySchedule, TheNextTickIsTheSoonerChangeButNotTooSoon)
{
    const Row rows[] = {
        {2300, 0, 800, 301},        // the label first: 2 s -> 1 s at 301
        {2300, 301, 800, 499},      // then the bar's pixel
        {2300, 800, 1600, 501},     // the label, at 1301
        {2300, 2300, std::nullopt, 1000}, // at the end: only the overshoot could change it
        {3000, 0, 1, kShortestTickDelayMs}, // a whole-second length: 1 ms off
        {240000, 120000, std::nullopt, 1}, // a full bar: the labels alone
        {INT32_MAX, INT32_MIN, std::nullopt, 296}, // no overflow in L - P
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "L=" << r.length << " P=" << r.position);
        EXPECT_EQ(nextTickDelayMs(r.length, r.position, r.nextPixel), std::max(r.delay, kShortestTickDelayMs));
    }
}

} // namespace
} // namespace sollumo::playback
