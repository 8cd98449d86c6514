#pragma once
// A thread of its own for the calls into GStreamer that can wait on the sound
// server: state changes and seeks of a pipeline whose output is a server's
// stream, and the probe of an output. A server that stops answering (a
// stopped process, a stuck machine) holds such a call for as long as it stays
// stopped, tens of seconds, inside GStreamer where no time limit reaches. The
// caller waits for the call with a limit instead; when the limit runs out the
// call goes on here alone and the caller treats the object it was working on
// as lost.
//
// Calls run one after the other, in the order they were made, so a call made
// after a lost one (releasing the pipeline, say) runs only once the lost one
// has come back. Destroying the worker waits for nothing: the thread finishes
// what is queued and then ends by itself; a thread still held by a stopped
// server when the process exits ends with it.
//
// Thread: make, call and destroy on one thread (the GUI thread); the calls run
// on the worker's thread and must not touch Qt objects.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace sollumo::media {

// The end of the time one call of the device may spend waiting on the
// pipeline: every wait inside the call takes what is left, so a call that
// meets several waits (closing, then opening) still ends by it.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;
    explicit Deadline(std::chrono::milliseconds budget) : end_(Clock::now() + budget) {}
    Clock::time_point end() const { return end_; }
    bool passed() const { return Clock::now() >= end_; }
    // What is left, never below floor: a wait for an answer gets at least
    // floor, so that a job is not given up before it could have answered.
    std::chrono::milliseconds left(std::chrono::milliseconds floor = std::chrono::milliseconds(0)) const
    {
        return std::max(floor, std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()));
    }

private:
    Clock::time_point end_;
};

class GstWorker {
public:
    GstWorker();
    ~GstWorker();
    GstWorker(const GstWorker&) = delete;
    GstWorker& operator=(const GstWorker&) = delete;

    // Runs job on the worker and waits at most limit for it; true when it
    // finished within the limit. Whatever job touches must outlive it, also
    // when the limit runs out (hand it shared or owning captures).
    bool run(std::function<void()> job, std::chrono::milliseconds limit);

    // Queues job without waiting for it.
    void post(std::function<void()> job);

    // The value of call() when it finished within the limit.
    template <class F>
    auto call(F call, std::chrono::milliseconds limit) -> std::optional<decltype(call())>
    {
        using Result = decltype(call());
        auto result = std::make_shared<std::optional<Result>>();
        if (!run([call = std::move(call), result]() mutable { *result = call(); }, limit))
            return std::nullopt;
        return std::move(*result);
    }

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace sollumo::media
