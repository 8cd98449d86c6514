/*
 * Measures a bare ADTS AAC stream by walking its frame headers. Adts tells the generic FrameWalk
 * how to read one header and when two frames belong together; scanAdts finds the first frame,
 * counts on from it and takes the length from that count and the first frame's rate.
 */
#include "adts_length.h"

#include "frame_walk.h"

#include <utility>

namespace sollumo::media {
namespace {

constexpr int kSamplesPerBlock = 1024;
constexpr int kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                            16000, 12000, 11025, 8000,  7350,  0,     0,     0};

struct Adts {
    struct Frame {
        int stream = 0; // MPEG version, profile and rate index: equal within one stream
        int sampleRate = 0;
        int samples = 0;
        int length = 0; // bytes, header included
    };

    static constexpr int kHeaderBytes = 7;

    static bool parse(const uint8_t* h, Frame& f)
    {
        // Sync word 0xFFF, layer 0.
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0)
            return false;
        const int rateIndex = (h[2] >> 2) & 0xF;
        f.sampleRate = kRates[rateIndex];
        if (f.sampleRate == 0)
            return false;
        f.stream = ((h[1] >> 3) & 1) << 8 | (h[2] >> 6) << 4 | rateIndex;
        // The 13-bit length is spread over three bytes: with 0 in the low bits of h[3], 0x2E in
        // h[4] and 0xE0 in h[5] it is 46 * 8 + 7 = 375.
        f.length = (h[3] & 3) << 11 | h[4] << 3 | h[5] >> 5;
        f.samples = kSamplesPerBlock * ((h[6] & 3) + 1);
        const bool crc = !(h[1] & 1);
        // A checksum adds two bytes to the header, so the least length is 9 with one and 7
        // without; a zero length never passes.
        return f.length >= kHeaderBytes + (crc ? 2 : 0);
    }

    static bool sameStream(const Frame& a, const Frame& b) { return a.stream == b.stream; }
};

} // namespace

std::optional<AdtsScan> scanAdts(const std::string& path, ScanLimits limits)
{
    ScanReader r(path, std::move(limits));
    if (!r.isOpen())
        return std::nullopt;
    FrameWalk<Adts> walk(r);
    Adts::Frame first;
    const int64_t pos = walk.findFirst(first);
    if (pos < 0)
        return withoutFrames<AdtsScan>(r);

    const FrameCount counted = walk.count(pos, first);
    AdtsScan scan;
    scan.frames = counted.frames;
    scan.samples = counted.samples;
    scan.sampleRate = first.sampleRate;
    scan.complete = walk.complete();
    scan.lengthMs = walk.lengthMs(counted, first.sampleRate);
    return scan;
}

} // namespace sollumo::media
