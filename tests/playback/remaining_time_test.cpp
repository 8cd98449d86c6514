#include "remaining_time.h"

#include <gtest/gtest.h>

#include <climits>

namespace sollumo::playback {
namespace {

struct Row {
    std::int32_t length;
    std::int32_t position;
    const char* minutes;
    const char* seconds;
};

TEST(RemainingTime, LabelsFollowTruncatingArithmetic)
{
    const Row rows[] = {
        {185432, 0, "3", "05"},
        {59999, 0, "0", "59"},
        {600000, 0, "10", "00"},
        {7265000, 0, "121", "05"}, // no folding into hours
        {999, 0, "0", "00"},
        {0, 0, "0", "00"},
        {30000, 29001, "0", "00"}, // under a second left
        {240000, 0, "4", "00"},
        {240000, 1, "3", "59"},   // just past the start
        {1000, 0, "0", "01"},
        {0, 500, "0", "00"},      // -500 ms: overshoot under a second
        {0, 1500, "0", "0-1"},    // -1500 ms
        {0, 61000, "-1", "0-1"},  // -61 s
        {INT32_MAX, INT32_MIN, "71582", "47"}, // no overflow in L - P
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "L=" << r.length << " P=" << r.position);
        const RemainingTimeText text = remainingTimeText(r.length, r.position);
        EXPECT_EQ(text.minutes.toStdString(), r.minutes);
        EXPECT_EQ(text.seconds.toStdString(), r.seconds);
    }
}

} // namespace
} // namespace sollumo::playback
