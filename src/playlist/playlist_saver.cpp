#include "playlist_saver.h"

#include <QMetaObject>
#include <QPointer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace sollumo::playlist {
namespace {
// How far the writer thread's nice value lies above the process's.
constexpr int kWriterNiceness = 10;
} // namespace

// What the object shares with its writer thread. The mutex guards all but
// file, which belongs to the writer while a save runs and to load() between
// saves.
struct PlaylistSaver::State {
    explicit State(text::ProgramTextView path)
        : file(path, [this](const QString& notice) { ended(Outcome{nullptr, notice}); })
    {
    }

    struct Outcome {
        std::exception_ptr failure; // or, when null, a notice
        QString notice;
    };

    // Keeps an outcome for the owner and asks its thread to report it.
    void ended(Outcome outcome)
    {
        const std::lock_guard lock(mutex);
        outcomes.push_back(std::move(outcome));
        // Posted under the lock: the owner cannot be destroyed in between,
        // and a posted call dies with its receiver.
        if (PlaylistSaver* to = owner)
            QMetaObject::invokeMethod(to, [to] { to->report(); }, Qt::QueuedConnection);
    }

    PlaylistFile file;
    std::mutex mutex;
    std::condition_variable changed;
    PlaylistSaver* owner = nullptr; // null once the owner is going
    Write write = [](PlaylistFile& f, const PlaylistTree& tree) { f.save(tree); };
    std::optional<PlaylistTree> waiting;
    bool running = false;
    bool stopping = false;
    std::deque<Outcome> outcomes; // not yet reported, oldest first
};

PlaylistSaver::PlaylistSaver(text::ProgramTextView path, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>(path))
{
    state_->owner = this;
}

PlaylistSaver::~PlaylistSaver()
{
    {
        const std::lock_guard lock(state_->mutex);
        state_->owner = nullptr;
        state_->stopping = true;
    }
    state_->changed.notify_all();
    // The writer saves what waits before it ends.
    if (writer_.joinable())
        writer_.join();
}

void PlaylistSaver::setWrite(Write write)
{
    const std::lock_guard lock(state_->mutex);
    state_->write = std::move(write);
}

void PlaylistSaver::load(PlaylistTree& tree)
{
    {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->waiting && !state_->running; });
    }
    state_->file.load(tree);
}

void PlaylistSaver::save(const PlaylistTree& tree)
{
    PlaylistTree replaced; // a save that had not begun; let go outside the lock
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->waiting)
            replaced = std::move(*state_->waiting);
        state_->waiting = tree.snapshot();
        if (!writer_.joinable())
            writer_ = std::thread(writeLoop, state_);
    }
    state_->changed.notify_all();
}

void PlaylistSaver::writeLoop(const std::shared_ptr<State>& state)
{
    // A save of a long playlist keeps a processor busy for a tenth of a
    // second and more, right after the selection that asked for it, while
    // the window and the media pipeline start the track. The writer gives way
    // to them: on Linux each thread has a nice value of its own, and raising
    // it needs no privilege. Where that fails the writer runs as it is.
    const auto self = static_cast<id_t>(gettid());
    setpriority(PRIO_PROCESS, self, std::min(19, getpriority(PRIO_PROCESS, self) + kWriterNiceness));
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->waiting || state->stopping; });
        if (!state->waiting)
            return;
        std::optional<PlaylistTree> tree = std::exchange(state->waiting, std::nullopt);
        const Write write = state->write;
        state->running = true;
        lock.unlock();

        std::exception_ptr failure;
        try {
            write(state->file, *tree);
        } catch (...) {
            failure = std::current_exception();
        }
        // Let go of the snapshot before the next change of the tree comes:
        // a tree alone changes in place, without a copy.
        tree.reset();
        if (failure)
            state->ended(State::Outcome{failure, {}});

        lock.lock();
        state->running = false;
        state->changed.notify_all();
    }
}

void PlaylistSaver::finish()
{
    {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->waiting && !state_->running; });
    }
    report();
}

void PlaylistSaver::report()
{
    // One at a time: a receiver may open a dialog whose event loop reports
    // the next one, or may even destroy this object.
    const QPointer<PlaylistSaver> self(this);
    while (self) {
        State::Outcome outcome;
        {
            const std::lock_guard lock(state_->mutex);
            if (state_->outcomes.empty())
                return;
            outcome = std::move(state_->outcomes.front());
            state_->outcomes.pop_front();
        }
        if (outcome.failure)
            Q_EMIT failed(outcome.failure);
        else
            Q_EMIT told(outcome.notice);
    }
}

} // namespace sollumo::playlist
