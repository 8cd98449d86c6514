#include "adts_length.h"

#include "scan_reader.h"

namespace sollumo::media {
namespace {

constexpr int kHeaderBytes = 7;
constexpr int kSamplesPerBlock = 1024;
constexpr int kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                            16000, 12000, 11025, 8000,  7350,  0,     0,     0};

struct Frame {
    int stream = 0; // MPEG version, profile and rate index: equal within one stream
    int sampleRate = 0;
    int samples = 0;
    int length = 0; // bytes, header included
};

bool parseHeader(const uint8_t* h, Frame& f)
{
    // Sync word 0xFFF, layer 0.
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0)
        return false;
    const int rateIndex = (h[2] >> 2) & 0xF;
    f.sampleRate = kRates[rateIndex];
    if (f.sampleRate == 0)
        return false;
    f.stream = ((h[1] >> 3) & 1) << 8 | (h[2] >> 6) << 4 | rateIndex;
    f.length = (h[3] & 3) << 11 | h[4] << 3 | h[5] >> 5;
    f.samples = kSamplesPerBlock * ((h[6] & 3) + 1);
    const bool crc = !(h[1] & 1);
    return f.length >= kHeaderBytes + (crc ? 2 : 0);
}

bool frameAt(ScanReader& r, int64_t pos, Frame& f)
{
    uint8_t h[kHeaderBytes];
    return r.read(pos, h, kHeaderBytes) && parseHeader(h, f);
}

// A header counts as found only when the next frame of the same stream
// follows where it says (or the file ends there).
bool confirmedFrameAt(ScanReader& r, int64_t pos, Frame& f)
{
    if (!frameAt(r, pos, f))
        return false;
    Frame next;
    const int64_t after = pos + f.length;
    return after == r.size() || (frameAt(r, after, next) && next.stream == f.stream);
}

int64_t resync(ScanReader& r, int64_t pos, int stream)
{
    Frame f;
    for (; pos + kHeaderBytes <= r.size(); ++pos)
        if (confirmedFrameAt(r, pos, f) && f.stream == stream)
            return pos;
    return -1;
}

} // namespace

std::optional<AdtsScan> scanAdts(const std::string& path)
{
    ScanReader r(path);
    if (!r.isOpen())
        return std::nullopt;

    // The first frame must lie near the start, as for MPEG audio.
    constexpr int64_t kFirstFrameWithin = 64 * 1024;
    const int64_t start = skipId3v2(r);
    Frame first;
    int64_t pos = start;
    for (; pos < start + kFirstFrameWithin; ++pos)
        if (confirmedFrameAt(r, pos, first))
            break;
    if (pos >= start + kFirstFrameWithin || pos + kHeaderBytes > r.size())
        return std::nullopt;

    AdtsScan scan;
    scan.sampleRate = first.sampleRate;
    while (pos + kHeaderBytes <= r.size()) {
        Frame f;
        if (frameAt(r, pos, f) && f.stream == first.stream) {
            if (pos + f.length > r.size())
                break; // cut off: the parser drops an incomplete frame
            scan.samples += f.samples;
            ++scan.frames;
            pos += f.length;
            continue;
        }
        if (isTrailingTag(r, pos))
            break;
        pos = resync(r, pos + 1, first.stream);
        if (pos < 0)
            break;
    }
    scan.lengthMs = scan.samples * 1000 / scan.sampleRate;
    return scan;
}

} // namespace sollumo::media
