#pragma once
// The count of a bare stream's exact length over the whole file (length_scan.h),
// made on a thread of its own so that no file, however long or however slow
// its disk, holds the window.
//
// Ownership: the count belongs to its LengthCount and lives no longer. The
// thread is a member: destroying the LengthCount asks it to stop, which it
// does at its next fetch from the file (every 256 KiB at most), and joins it.
// The result crosses to the owner's thread as an event addressed to a
// receiver the LengthCount also owns and destroys after the join, so a
// result not yet delivered is dropped with it: nothing of one file's count
// reaches whatever the owner opens next.

#include "length_scan.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace sollumo::media {

class LengthCount {
public:
    // The exact length in milliseconds, or std::nullopt when the frames do
    // not give it.
    using Done = std::function<void(std::optional<int64_t> lengthMs)>;

    // Starts counting at once. Create and destroy on a thread with an event
    // loop (the GUI thread): done runs there, from the event loop, at most
    // once, and never after the LengthCount is destroyed. done must not
    // destroy the LengthCount.
    LengthCount(BareStream stream, std::string path, Done done);
    // Stops the count and waits for its thread: at most one fetch from the
    // file (and the walk over the bytes fetched) away.
    ~LengthCount();
    LengthCount(const LengthCount&) = delete;
    LengthCount& operator=(const LengthCount&) = delete;

    // Until done has run.
    bool running() const { return running_; }

private:
    std::unique_ptr<QObject> receiver_;
    Done done_;
    bool running_ = true;
    // Last: started once the rest stands, stopped and joined first.
    std::jthread thread_;
};

} // namespace sollumo::media
