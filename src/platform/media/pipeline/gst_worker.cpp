#include "gst_worker.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace sollumo::media {

// Owned jointly by the worker and its thread, so that the thread can go on
// after the worker is gone.
struct GstWorker::Shared {
    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable finished;
    std::deque<std::function<void()>> jobs;
    std::uint64_t posted = 0; // jobs queued so far
    std::uint64_t done = 0;   // jobs finished so far
    bool closing = false;

    void loop()
    {
        std::unique_lock lock(mutex);
        while (true) {
            queued.wait(lock, [&] { return closing || !jobs.empty(); });
            if (jobs.empty())
                return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            // Whatever the job captured goes here, off the caller's thread.
            job = nullptr;
            lock.lock();
            ++done;
            finished.notify_all();
        }
    }
};

GstWorker::GstWorker() : shared_(std::make_shared<Shared>())
{
    std::thread([shared = shared_] { shared->loop(); }).detach();
}

GstWorker::~GstWorker()
{
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
    shared_->queued.notify_all();
}

void GstWorker::post(std::function<void()> job)
{
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
    ++shared_->posted;
    shared_->queued.notify_all();
}

bool GstWorker::run(std::function<void()> job, std::chrono::milliseconds limit)
{
    std::unique_lock lock(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
    const std::uint64_t ticket = ++shared_->posted;
    shared_->queued.notify_all();
    return shared_->finished.wait_for(lock, limit, [&] { return shared_->done >= ticket; });
}

} // namespace sollumo::media
