/*
 * Records sound through a child process and answers questions about what was heard and when. A
 * reader thread turns each read from the child's pipe into a piece of per-frame peaks and appends
 * it to a deque cut to the last minute. The queries run on the caller's thread and walk that deque
 * under the same mutex. Only a piece's arrival is measured; the time of each frame is counted back
 * from it.
 */
#include "monitor_recorder.h"

#include <algorithm>
#include <cstdlib>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sollumo::test {
namespace {

constexpr size_t kKeptFrames = size_t(MonitorRecorder::kRate) * 60;

} // namespace

MonitorRecorder::Clock::time_point MonitorRecorder::Piece::at(size_t i) const
{
    // The last frame gets the arrival time itself and earlier ones lie before it: in a piece of
    // 442 frames, frame 0 is 441 * 1000000 / 44100 = 10000 microseconds earlier. The subtraction
    // is unsigned, so i must be below frames.size().
    return arrived - std::chrono::microseconds(int64_t(frames.size() - 1 - i) * 1000000 / kRate);
}

MonitorRecorder::MonitorRecorder()
{
    int fds[2];
    // Without a pipe there is no child and no thread: recording() stays false and the destructor
    // has nothing to undo.
    if (::pipe(fds) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("parec", "parec", "-d", "@DEFAULT_MONITOR@", "--raw", "--format=s16le", "--rate=44100",
                 "--channels=2", "--latency-msec=2", "--process-time-msec=1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has given up its write end by now; were it still open, the reader would never see
    // the end of the pipe after the child exits.
    fd_ = fds[0];
    reader_ = std::thread([this] { read(); });
}

MonitorRecorder::~MonitorRecorder()
{
    // The order matters: the child's end closes the pipe, which lets the blocked reader return,
    // and the descriptor is closed only once no thread reads from it.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable())
        reader_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void MonitorRecorder::read()
{
    std::vector<int16_t> buffer(4096);
    size_t carried = 0; // bytes of a frame cut off at the end of the last read
    while (true) {
        const ssize_t n = ::read(fd_, reinterpret_cast<char*>(buffer.data()) + carried,
                                 buffer.size() * sizeof(int16_t) - carried);
        if (n <= 0)
            return;
        const auto arrived = Clock::now();
        const size_t bytes = carried + size_t(n);
        const size_t frameBytes = kChannels * sizeof(int16_t);
        Piece piece{arrived, {}};
        piece.frames.reserve(bytes / frameBytes);
        for (size_t f = 0; f < bytes / frameBytes; ++f) {
            int loudest = 0;
            // The absolute value of -32768 does not fit 16 bits, so it is held at 32767.
            for (int c = 0; c < kChannels; ++c)
                loudest = std::max(loudest, std::min(32767, std::abs(int(buffer[f * kChannels + c]))));
            piece.frames.push_back(int16_t(loudest));
        }
        // At 4 bytes a frame, 10 bytes give two frames and leave 2 bytes, moved to the front for
        // the next read to complete.
        carried = bytes % frameBytes;
        std::copy_n(reinterpret_cast<char*>(buffer.data()) + bytes - carried, carried,
                    reinterpret_cast<char*>(buffer.data()));
        // Taken only after the blocking read, so queries never wait for sound to arrive.
        const std::lock_guard lock(mutex_);
        frames_ += piece.frames.size();
        pieces_.push_back(std::move(piece));
        while (frames_ > kKeptFrames) {
            frames_ -= pieces_.front().frames.size();
            pieces_.pop_front();
        }
    }
}

bool MonitorRecorder::recording()
{
    const std::lock_guard lock(mutex_);
    return frames_ > 0;
}

std::optional<MonitorRecorder::Clock::time_point>
MonitorRecorder::firstLouderAfter(int level, Clock::time_point from, std::chrono::milliseconds timeout)
{
    const auto until = Clock::now() + timeout;
    // A time and not an iterator, as the reader may drop pieces while the lock is free.
    std::optional<Clock::time_point> scannedTo; // the last piece looked at arrived then
    while (true) {
        {
            const std::lock_guard lock(mutex_);
            for (const Piece& piece : pieces_) {
                if (piece.arrived < from || (scannedTo && piece.arrived <= *scannedTo))
                    continue;
                // A piece that arrived after from can begin with frames played before it, so each
                // frame's own time is checked too.
                for (size_t i = 0; i < piece.frames.size(); ++i)
                    if (piece.frames[i] > level && piece.at(i) >= from)
                        return piece.at(i);
                scannedTo = piece.arrived;
            }
        }
        if (Clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool MonitorRecorder::quietFor(int level, std::chrono::milliseconds span)
{
    const auto since = Clock::now() - span;
    const std::lock_guard lock(mutex_);
    // Nothing recorded yet is no proof of quiet.
    if (frames_ == 0)
        return false;
    for (auto p = pieces_.rbegin(); p != pieces_.rend() && p->arrived >= since; ++p)
        if (std::any_of(p->frames.begin(), p->frames.end(), [&](int16_t f) { return f > level; }))
            return false;
    return true;
}

bool MonitorRecorder::keepsTime(std::chrono::milliseconds span)
{
    const auto since = Clock::now() - span;
    const std::lock_guard lock(mutex_);
    size_t frames = 0;
    for (auto p = pieces_.rbegin(); p != pieces_.rend() && p->arrived >= since; ++p)
        frames += p->frames.size();
    // A piece read just after the span began may hold a little of the sound
    // played before it, a piece read late leaves a little for the next span.
    const auto expected = int64_t(kRate) * span.count() / 1000;
    // 2205 frames, so a span of 1000 ms passes with 41895 to 46305 frames. The span has to be well
    // over 50 ms for the answer to mean anything.
    constexpr int64_t kSlack = kRate / 20;
    return std::abs(int64_t(frames) - expected) <= kSlack;
}

std::vector<MonitorRecorder::Block> MonitorRecorder::blocksFromFirstLouder(int level, Clock::time_point from)
{
    std::vector<Block> blocks;
    Block block;
    int inBlock = 0;
    bool found = false;
    const std::lock_guard lock(mutex_);
    for (const Piece& piece : pieces_) {
        if (!found && piece.arrived < from)
            continue;
        for (size_t i = 0; i < piece.frames.size(); ++i) {
            found = found || (piece.frames[i] > level && piece.at(i) >= from);
            if (!found)
                continue;
            block.peak = std::max(block.peak, int(piece.frames[i]));
            // Blocks of 441 frames, 10 ms, run on across pieces; an unfinished one at the end is
            // left out.
            if (++inBlock == kBlockFrames) {
                block.at = piece.at(i);
                blocks.push_back(block);
                block = {};
                inBlock = 0;
            }
        }
    }
    return blocks;
}

} // namespace sollumo::test
