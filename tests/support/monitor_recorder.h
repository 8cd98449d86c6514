#pragma once
// What the sound server plays, as heard on the monitor of its default sink:
// parec records it (44.1 kHz stereo, 16 bit) on a process of its own, a
// thread reads it in small pieces, and each piece is stamped when it arrives.
// The last minute of sound is kept, each frame as the louder of its two
// samples, with the time it was played. What came before or after what is
// the recording's order, not its times: a backlog handed over at once gets
// times out of order (keepsTime).
//
// The server is the one PULSE_SERVER points at (private_sound_server.h);
// parec comes with pulseaudio-utils.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace sollumo::test {

class MonitorRecorder {
public:
    using Clock = std::chrono::steady_clock;
    struct Block {
        Clock::time_point at; // when its last sample was played
        int peak = 0;         // its loudest sample, 0 ... 32767
    };
    static constexpr int kRate = 44100;
    static constexpr int kBlockFrames = kRate / 100;
    static constexpr int kChannels = 2;

    MonitorRecorder();
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // True once parec has delivered sound (silence included).
    bool recording();
    // The time of the first sample louder than level in a piece that arrived
    // after from, waiting until timeout for one.
    std::optional<Clock::time_point> firstLouderAfter(int level, Clock::time_point from,
                                                      std::chrono::milliseconds timeout);
    // True when no sample louder than level arrived over the last span.
    bool quietFor(int level, std::chrono::milliseconds span);
    // True when the sound that arrived over the last span lasts as long as
    // the span (to within 50 ms): the times are then those it was played at.
    // A server thawed after a stall hands its monitor's backlog over faster
    // than it plays (many times over, for a second and more on a loaded
    // machine); each piece of it is stamped as it arrives, later than it was
    // played, and a frozen server hands over nothing.
    bool keepsTime(std::chrono::milliseconds span);
    // The blocks of the recording from its first sample louder than level
    // that was played at or after `from` (as firstLouderAfter finds it) on,
    // in the order they were played; empty when there is none.
    std::vector<Block> blocksFromFirstLouder(int level, Clock::time_point from);

private:
    void read();

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    struct Piece {
        Clock::time_point arrived;
        std::vector<int16_t> frames; // the louder sample of each frame, 0 ... 32767
        // When frame i was played.
        Clock::time_point at(size_t i) const;
    };
    std::deque<Piece> pieces_;
    size_t frames_ = 0; // in pieces_
};

} // namespace sollumo::test
