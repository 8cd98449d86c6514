#pragma once
// Waiting in tests: pump the Qt event loop until a condition holds or the
// time is up. Never a fixed sleep.

#include <chrono>
#include <functional>

namespace sollumo::test {

// Processes Qt events (socket notifiers, timers, posted events) and checks the
// condition after each round; returns as soon as it holds, false after timeout.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace sollumo::test
