#pragma once
// The one guard. Every bound handler, every timer tick and the creation
// sequence run inside runGuarded(); whatever escapes is handed to the
// installed sink (the application object's HandleException) and never
// crosses the Qt event loop, where an exception is undefined behaviour.

#include <exception>
#include <functional>
#include <utility>

namespace sollumo {

// Receives every failure that escapes a guarded call. Called on the GUI thread.
using ExceptionSink = std::function<void(std::exception_ptr)>;

// Installs the sink and returns the previous one. With no sink installed,
// failures are written to standard error (tests and tools only).
ExceptionSink setExceptionSink(ExceptionSink sink);

// Hands one caught failure to the sink.
void handleException(const std::exception_ptr& failure);

template <class F>
void runGuarded(F&& body) noexcept
{
    try {
        std::forward<F>(body)();
    } catch (...) {
        handleException(std::current_exception());
    }
}

// Wraps a callable for QObject::connect: the slot runs inside the guard.
template <class F>
auto guarded(F body)
{
    return [body = std::move(body)](auto&&... args) mutable noexcept {
        runGuarded([&] { body(std::forward<decltype(args)>(args)...); });
    };
}

} // namespace sollumo
