#include "mpeg_audio_length.h"

#include "scan_reader.h"

#include <cstring>

namespace sollumo::media {
namespace {

struct Frame {
    int version = 0;   // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    int layer = 0;     // 1, 2 or 3
    int sampleRate = 0;
    int samples = 0;
    int length = 0;    // bytes, header included
    bool mono = false;
};

constexpr int kBitrates[2][3][15] = {
    {   // MPEG-1: layers 1, 2, 3
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    },
    {   // MPEG-2 and 2.5
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    },
};
constexpr int kRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

bool parseHeader(const uint8_t* h, Frame& f)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int version = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15
        || rateIndex == 3 || (h[3] & 3) == 2)
        return false;
    f.version = version;
    f.layer = 4 - layerBits;
    f.sampleRate = kRates[version][rateIndex];
    f.mono = (h[3] >> 6) == 3;
    const bool mpeg1 = version == 3;
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][f.layer - 1][bitrateIndex] * 1000;
    const int padding = (h[2] >> 1) & 1;
    if (f.layer == 1) {
        f.samples = 384;
        f.length = (12 * bitrate / f.sampleRate + padding) * 4;
    } else if (f.layer == 2 || mpeg1) {
        f.samples = 1152;
        f.length = 144 * bitrate / f.sampleRate + padding;
    } else {
        f.samples = 576;
        f.length = 72 * bitrate / f.sampleRate + padding;
    }
    return f.length >= 4;
}

bool sameStream(const Frame& a, const Frame& b)
{
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

bool frameAt(ScanReader& r, int64_t pos, Frame& f)
{
    uint8_t h[4];
    return r.read(pos, h, 4) && parseHeader(h, f);
}

// A header counts as found only when the next frame follows where it says
// (or the file ends there): random bytes often look like one header.
bool confirmedFrameAt(ScanReader& r, int64_t pos, Frame& f)
{
    if (!frameAt(r, pos, f))
        return false;
    Frame next;
    const int64_t after = pos + f.length;
    return after == r.size() || (frameAt(r, after, next) && sameStream(f, next));
}

// A Xing/Info frame holds no audio and the decoder skips it. A VBRI header's
// frame is decoded and played like any other (as silence), so it counts.
bool isInfoFrame(ScanReader& r, int64_t pos, const Frame& f)
{
    const int sideInfo = f.version == 3 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    uint8_t tag[4];
    return f.layer == 3 && r.read(pos + 4 + sideInfo, tag, 4)
        && (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0);
}

// The next confirmed frame of the stream at or after pos, or -1.
int64_t resync(ScanReader& r, int64_t pos, const Frame* like, Frame& f)
{
    for (; pos + 4 <= r.size(); ++pos) {
        if (confirmedFrameAt(r, pos, f) && (!like || sameStream(*like, f)))
            return pos;
    }
    return -1;
}

} // namespace

std::optional<MpegAudioScan> scanMpegAudio(const std::string& path)
{
    ScanReader r(path);
    if (!r.isOpen())
        return std::nullopt;

    // The first frame must lie near the start: a long search would let stray
    // sync bytes inside other formats pass for MPEG audio.
    constexpr int64_t kFirstFrameWithin = 64 * 1024;
    const int64_t start = skipId3v2(r);
    Frame first;
    int64_t pos = start;
    for (; pos < start + kFirstFrameWithin; ++pos)
        if (confirmedFrameAt(r, pos, first))
            break;
    if (pos >= start + kFirstFrameWithin || pos + 4 > r.size())
        return std::nullopt;

    MpegAudioScan scan;
    int64_t samples = 0;
    if (isInfoFrame(r, pos, first)) {
        scan.infoHeader = true;
        pos += first.length;
    }
    while (pos + 4 <= r.size()) {
        Frame f;
        if (frameAt(r, pos, f) && sameStream(first, f)) {
            if (pos + f.length > r.size())
                break; // cut off: decoders drop an incomplete frame
            samples += f.samples;
            ++scan.frames;
            pos += f.length;
            continue;
        }
        if (isTrailingTag(r, pos))
            break;
        pos = resync(r, pos + 1, &first, f);
        if (pos < 0)
            break;
    }
    scan.lengthMs = samples * 1000 / first.sampleRate;
    return scan;
}

} // namespace sollumo::media
