#include "wait_for.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace sollumo::test {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Events from other threads (GStreamer's) need a moment to arrive.
        QThread::msleep(1);
    }
    return true;
}

} // namespace sollumo::test
