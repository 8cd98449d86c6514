#pragma once
// The walk of a drop (dropped_files.h) on a thread of its own, so that a
// folder tree of any size (a home folder, a network mount) never stops the
// window: it goes on painting, ticking and answering meanwhile.
//
// Threads: every member, and both signals, belong to the thread that made the
// object (the GUI thread). Each walk runs on a std::thread that touches only
// its own state, shared with this object; when it ends it posts its result
// to this object's thread, where finished() reports it. A walk that was
// cancelled, or whose object is gone, reports nothing. The destructor cancels
// and waits at most kEndWait for the threads; one stuck in the file system
// (a hung network mount) is left to end on its own.

#include "dropped_files.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sollumo::adding {

class DropWalk : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kEndWait{2000};

    explicit DropWalk(QObject* parent = nullptr);
    ~DropWalk() override;

    // Walks the dropped paths (file-system bytes). A drop made while a walk
    // runs waits for it, so results come in the order of the drops.
    void start(std::vector<std::string> dropped);
    // Ends the running walk and drops the waiting ones: none of them reports.
    void cancel();
    // Whether a walk runs (or waits).
    bool busy() const { return current_ != nullptr; }
    // Tracks found so far by the running walk, read when asked.
    std::size_t tracksFound() const;

    // What a walk does: contentsOfDrop, unless a test puts in one that takes
    // as long as it needs.
    using Walk = std::function<DropContents(const std::vector<std::string>&, WalkControl*)>;
    void setWalk(Walk walk) { walk_ = std::move(walk); }

Q_SIGNALS:
    // Walks have begun (none ran just before), or the last has ended or been
    // cancelled; an ending is announced before its finished().
    void busyChanged(bool busy);
    // A walk has ended; contents are those of one drop.
    void finished(const sollumo::adding::DropContents& contents);

private:
    struct Job;
    struct Running {
        std::shared_ptr<Job> job;
        std::thread thread;
    };
    void launch(std::vector<std::string> dropped);
    void ended(const std::shared_ptr<Job>& job);
    void retire(Running running);

    Walk walk_ = contentsOfDrop;
    std::unique_ptr<Running> current_;
    std::deque<std::vector<std::string>> waiting_;
    std::vector<Running> retired_; // cancelled walks, not yet joined
};

} // namespace sollumo::adding
