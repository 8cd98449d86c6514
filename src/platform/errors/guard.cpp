/*
 * Holds the one process-wide sink for failures and delivers each caught failure to it, falling
 * back to standard error when the sink is empty or throws.
 */
#include "guard.h"

#include "exceptions.h"

#include <QByteArray>

#include <cstdio>

namespace sollumo {
namespace {
ExceptionSink& sink()
{
    // Built on first use, so a sink can be installed even while other files' static objects are
    // still being initialised.
    static ExceptionSink installed;
    return installed;
}

void writeToStandardError(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", e.className(), e.message().toLocal8Bit().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unknown failure\n");
    }
}
} // namespace

ExceptionSink setExceptionSink(ExceptionSink next)
{
    return std::exchange(sink(), std::move(next));
}

void handleException(const std::exception_ptr& failure)
{
    // A sink that throws must not take the event loop down with it.
    try {
        if (sink())
            sink()(failure);
        else
            writeToStandardError(failure);
    } catch (...) {
        writeToStandardError(std::current_exception());
    }
}

} // namespace sollumo
