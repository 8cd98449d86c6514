#include "drop_walk.h"

#include <QMetaObject>

#include <condition_variable>
#include <mutex>

namespace sollumo::adding {

// What one walk shares with its object. The mutex guards owner, done and
// contents; control is atomic.
struct DropWalk::Job {
    WalkControl control;
    std::mutex mutex;
    std::condition_variable doneChanged;
    DropWalk* owner = nullptr; // null once the owner no longer wants the result
    bool done = false;
    DropContents contents;
};

DropWalk::DropWalk(QObject* parent) : QObject(parent) {}

DropWalk::~DropWalk()
{
    std::vector<Running> all = std::move(retired_);
    if (current_)
        all.push_back(std::move(*current_));
    for (Running& running : all) {
        running.job->control.cancel();
        const std::lock_guard lock(running.job->mutex);
        running.job->owner = nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    for (Running& running : all) {
        std::unique_lock lock(running.job->mutex);
        const bool done = running.job->doneChanged.wait_until(lock, deadline, [&] { return running.job->done; });
        lock.unlock();
        if (done)
            running.thread.join();
        else
            running.thread.detach(); // it holds its job; nothing of this object
    }
}

void DropWalk::start(std::vector<std::string> dropped)
{
    if (busy()) {
        waiting_.push_back(std::move(dropped));
        return;
    }
    launch(std::move(dropped));
    Q_EMIT busyChanged(true);
}

void DropWalk::launch(std::vector<std::string> dropped)
{
    auto job = std::make_shared<Job>();
    job->owner = this;
    std::thread thread([job, walk = walk_, dropped = std::move(dropped)] {
        DropContents contents = walk(dropped, &job->control);
        const std::lock_guard lock(job->mutex);
        job->contents = std::move(contents);
        job->done = true;
        // Posted under the lock: the owner cannot be destroyed in between,
        // and a posted call dies with its receiver.
        if (DropWalk* owner = job->owner)
            QMetaObject::invokeMethod(owner, [owner, job] { owner->ended(job); }, Qt::QueuedConnection);
        job->doneChanged.notify_all();
    });
    current_ = std::make_unique<Running>(Running{std::move(job), std::move(thread)});
}

void DropWalk::ended(const std::shared_ptr<Job>& job)
{
    if (!current_ || current_->job != job)
        return;
    current_->thread.join(); // it has posted its last word
    current_.reset();
    DropContents contents;
    {
        const std::lock_guard lock(job->mutex);
        contents = std::move(job->contents);
    }
    // The next drop starts before this one is reported (or the progress goes
    // away): the report may show a message, whose event loop should not keep
    // the next walk waiting, nor stand beside a stale progress.
    if (!waiting_.empty()) {
        launch(std::move(waiting_.front()));
        waiting_.pop_front();
    } else {
        Q_EMIT busyChanged(false);
    }
    Q_EMIT finished(contents);
}

void DropWalk::retire(Running running)
{
    running.job->control.cancel();
    {
        const std::lock_guard lock(running.job->mutex);
        running.job->owner = nullptr;
    }
    retired_.push_back(std::move(running));
    // Walks that have ended since are joined now: the list stays short.
    std::erase_if(retired_, [](Running& r) {
        {
            const std::lock_guard lock(r.job->mutex);
            if (!r.job->done)
                return false;
        }
        r.thread.join();
        return true;
    });
}

void DropWalk::cancel()
{
    waiting_.clear();
    if (!current_)
        return;
    retire(std::move(*current_));
    current_.reset();
    Q_EMIT busyChanged(false);
}

std::size_t DropWalk::tracksFound() const { return current_ ? current_->job->control.tracksFound() : 0; }

} // namespace sollumo::adding
