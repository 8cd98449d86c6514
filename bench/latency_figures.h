#pragma once
// What the latency benchmarks share: milliseconds of a duration, and the
// percentiles they print.

#include <algorithm>
#include <chrono>
#include <vector>

namespace sollumo::bench {

inline double ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace sollumo::bench
