/*
 * Runs countLengthMs on a worker thread and posts the result back to the thread that built the
 * object, where running_ is cleared before done_ is called.
 */
#include "length_count.h"

#include <utility>

namespace sollumo::media {

LengthCount::LengthCount(BareStream stream, std::string path, Done done)
    : receiver_(std::make_unique<QObject>()), done_(std::move(done))
{
    thread_ = std::jthread([this, stream, path = std::move(path)](const std::stop_token& stop) {
        std::optional<int64_t> ms;
        try {
            ms = countLengthMs(stream, path, stop);
        } catch (const std::exception&) {
            // Out of memory for a window: no count, the estimate stands.
        }
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            receiver_.get(),
            [this, ms] {
                running_ = false;
                done_(ms);
            },
            Qt::QueuedConnection);
    });
}

LengthCount::~LengthCount()
{
    thread_.request_stop();
    // The worker posts through a raw pointer to receiver_, so it must have ended before receiver_
    // is destroyed.
    thread_.join();
    receiver_.reset();
}

} // namespace sollumo::media
