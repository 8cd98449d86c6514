#pragma once
// The frame header of MPEG audio (MP3, MP2, MP1) as the frame walk reads it
// (frame_walk.h), shared by the length scan (mpeg_audio_length.h) and the
// places of frames for seeking (mpeg_audio_places.h).

#include "scan_reader.h"

#include <cstdint>
#include <cstring>

namespace sollumo::media::mpeg {

inline constexpr int kBitrates[2][3][15] = {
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
inline constexpr int kRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

struct MpegAudio {
    struct Frame {
        int version = 0;   // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
        int layer = 0;     // 1, 2 or 3
        int sampleRate = 0;
        int samples = 0;
        int length = 0;    // bytes, header included
        bool mono = false;
    };

    static constexpr int kHeaderBytes = 4;

    static bool parse(const uint8_t* h, Frame& f)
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

    static bool sameStream(const Frame& a, const Frame& b)
    {
        return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
    }
};

// A Xing/Info frame holds no audio and the decoder skips it. A VBRI header's
// frame is decoded and played like any other (as silence), so it counts.
inline bool isInfoFrame(ScanReader& r, int64_t pos, const MpegAudio::Frame& f)
{
    const int sideInfo = f.version == 3 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    uint8_t tag[4];
    return f.layer == 3 && r.read(pos + 4 + sideInfo, tag, 4)
        && (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0);
}

} // namespace sollumo::media::mpeg
