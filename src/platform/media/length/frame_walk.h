#pragma once
// The walk over a stream of audio frames that the MPEG audio and ADTS scans
// share: find the first frame near the start, then step from header to
// header, resynchronising over junk, and stop at a trailing tag, a cut-off
// last frame or the end of the file.
//
// A Format names its Frame (with sampleRate, samples and length, in bytes and
// header included), kHeaderBytes, parse(header, frame), false for no header,
// and sameStream(a, b): whether two frames belong to one stream. Every
// header starts with the byte 0xFF, so a search for a frame looks only where
// that byte lies.
//
// A walk on a bounded reader (scan_reader.h) ends where the reader stopped;
// the frames counted up to there give the rate from which estimatedSamples
// reckons the whole stream.

#include "scan_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace sollumo::media {

// How far after the tags a stream's first frame may lie: a longer search
// would let stray sync bytes inside other formats pass for a stream.
constexpr int64_t kFirstFrameWithin = 64 * 1024;

struct FrameCount {
    int64_t frames = 0;
    int64_t samples = 0; // per channel, at the first frame's rate
    int64_t from = 0;    // where the walk started
    int64_t end = 0;     // where the last frame counted ends
    int64_t next = -1;   // a walk to a sample: where the frame holding it starts
};

// The samples of the stream from the walk's start to the end of the file,
// reckoned at the rate of those counted; 0 when none were.
inline int64_t estimatedSamples(const FrameCount& counted, int64_t fileSize)
{
    const int64_t walked = counted.end - counted.from;
    if (counted.samples == 0 || walked <= 0)
        return 0;
    return int64_t(double(counted.samples) * double(fileSize - counted.from) / double(walked));
}

// The result of a scan that found no first frame: none when the stream holds
// none, an incomplete Scan when the reader's limits stopped the search.
template <typename Scan>
std::optional<Scan> withoutFrames(const ScanReader& r)
{
    if (!r.stopped())
        return std::nullopt;
    Scan scan;
    scan.complete = false;
    return scan;
}

template <typename Format>
class FrameWalk {
public:
    using Frame = typename Format::Frame;

    explicit FrameWalk(ScanReader& reader) : r_(reader) {}

    bool frameAt(int64_t pos, Frame& f)
    {
        uint8_t header[Format::kHeaderBytes];
        return r_.read(pos, header, sizeof header) && Format::parse(header, f);
    }

    // The first frame after the ID3v2 tags, within kFirstFrameWithin bytes;
    // -1 when there is none.
    int64_t findFirst(Frame& first)
    {
        const int64_t start = skipId3v2(r_);
        return firstConfirmed(start, start + kFirstFrameWithin, first, nullptr);
    }

    // Whether the walk reached the end of the stream: the reader's limits
    // did not stop it.
    bool complete() const { return !r_.stopped(); }

    // The playing time in milliseconds: of the frames counted when the walk
    // is complete, otherwise reckoned from their rate for the whole file.
    int64_t lengthMs(const FrameCount& counted, int sampleRate) const
    {
        const int64_t samples = complete() ? counted.samples : estimatedSamples(counted, r_.size());
        return samples * 1000 / sampleRate;
    }

    // The frames of first's stream from pos on.
    FrameCount count(int64_t pos, const Frame& first)
    {
        return countUntil(pos, first, INT64_MAX, [](int64_t, const FrameCount&) {});
    }

    // The frames of first's stream from pos on, up to the frame that holds
    // the sample numbered until (counting from pos; not counted itself), whose
    // start is then counted.next. visit(framePos, counted) is told of every
    // frame before it is counted, while counted.samples is where it starts.
    template <typename Visit>
    FrameCount countUntil(int64_t pos, const Frame& first, int64_t until, Visit&& visit)
    {
        FrameCount counted;
        counted.from = counted.end = pos;
        while (pos >= 0 && pos + Format::kHeaderBytes <= r_.size()) {
            Frame f;
            if (frameAt(pos, f) && Format::sameStream(first, f)) {
                if (pos + f.length > r_.size())
                    break; // cut off: decoders drop an incomplete frame
                if (counted.samples + f.samples > until) {
                    counted.next = pos;
                    break;
                }
                visit(pos, counted);
                counted.samples += f.samples;
                ++counted.frames;
                pos += f.length;
                counted.end = pos;
                continue;
            }
            if (isTrailingTag(r_, pos))
                break;
            pos = firstConfirmed(pos + 1, r_.size(), f, &first);
        }
        return counted;
    }

private:
    // A header counts as found only when the next frame of the same stream
    // follows where it says (or the file ends there): random bytes often look
    // like one header.
    bool confirmedFrameAt(int64_t pos, Frame& f)
    {
        if (!frameAt(pos, f))
            return false;
        Frame next;
        const int64_t after = pos + f.length;
        return after == r_.size() || (frameAt(after, next) && Format::sameStream(f, next));
    }

    // The first confirmed frame in [from, end) whose header fits in the file
    // (of like's stream, when given), or -1.
    int64_t firstConfirmed(int64_t from, int64_t end, Frame& f, const Frame* like)
    {
        end = std::min(end, r_.size() - Format::kHeaderBytes + 1);
        for (int64_t pos = r_.find(0xFF, from, end); pos < end; pos = r_.find(0xFF, pos + 1, end))
            if (confirmedFrameAt(pos, f) && (!like || Format::sameStream(*like, f)))
                return pos;
        return -1;
    }

    ScanReader& r_;
};

} // namespace sollumo::media
