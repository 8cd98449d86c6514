#include "flac_length.h"

#include "scan_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace sollumo::media {
namespace {

struct StreamInfo {
    int maxBlockSize = 0;
    int minFrameSize = 0; // 0: not known
    int maxFrameSize = 0; // 0: not known
    int sampleRate = 0;
    int64_t totalSamples = 0; // 0: not known
};

// The file's STREAMINFO (always its first metadata block).
std::optional<StreamInfo> readStreamInfo(ScanReader& r, int64_t start)
{
    uint8_t b[4 + 4 + 34];
    if (!r.read(start, b, sizeof b) || std::memcmp(b, "fLaC", 4) != 0 || (b[4] & 0x7F) != 0)
        return std::nullopt;
    const uint8_t* s = b + 8;
    StreamInfo info;
    info.maxBlockSize = s[2] << 8 | s[3];
    info.minFrameSize = s[4] << 16 | s[5] << 8 | s[6];
    info.maxFrameSize = s[7] << 16 | s[8] << 8 | s[9];
    info.sampleRate = s[10] << 12 | s[11] << 4 | s[12] >> 4;
    info.totalSamples = int64_t(s[13] & 0x0F) << 32 | uint32_t(s[14]) << 24 | s[15] << 16 | s[16] << 8 | s[17];
    if (info.sampleRate == 0 || info.maxBlockSize < 16)
        return std::nullopt;
    return info;
}

uint8_t crc8(const uint8_t* p, size_t n)
{
    uint8_t crc = 0;
    while (n--) {
        crc ^= *p++;
        for (int i = 0; i < 8; ++i)
            crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t crc16(const uint8_t* p, size_t n)
{
    uint16_t crc = 0;
    while (n--) {
        crc ^= uint16_t(*p++) << 8;
        for (int i = 0; i < 8; ++i)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// The samples up to the end of the frame whose header starts at h (with
// `avail` bytes from there to the end of the data), when the header is valid:
// its first sample plus its block size.
std::optional<int64_t> samplesThroughFrame(const uint8_t* h, size_t avail, const StreamInfo& info)
{
    if (avail < 6 || h[0] != 0xFF || (h[1] & 0xFE) != 0xF8)
        return std::nullopt;
    const bool variable = h[1] & 1;
    const int sizeCode = h[2] >> 4;
    const int rateCode = h[2] & 0xF;
    if (sizeCode == 0 || rateCode == 0xF || (h[3] >> 4) > 10 || (h[3] & 1))
        return std::nullopt;
    // The frame or sample number, coded like UTF-8 (up to 36 bits).
    size_t p = 4;
    int extra = 0;
    uint64_t number = h[p];
    if (!(number & 0x80)) {
        extra = 0;
    } else {
        int lead = 0;
        while (lead < 8 && (h[p] & (0x80 >> lead)))
            ++lead;
        if (lead < 2 || lead > 7 || (!variable && lead > 6))
            return std::nullopt;
        extra = lead - 1;
        number = h[p] & (0x7F >> lead);
    }
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
        if (p >= avail || (h[p] & 0xC0) != 0x80)
            return std::nullopt;
        number = number << 6 | (h[p] & 0x3F);
    }
    int64_t blockSize = 0;
    if (sizeCode == 1)
        blockSize = 192;
    else if (sizeCode <= 5)
        blockSize = 576 << (sizeCode - 2);
    else if (sizeCode >= 8)
        blockSize = 256 << (sizeCode - 8);
    const int sizeBytes = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
    const int rateBytes = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (p + sizeBytes + rateBytes + 1 > avail)
        return std::nullopt;
    if (sizeBytes == 1)
        blockSize = h[p] + 1;
    else if (sizeBytes == 2)
        blockSize = (h[p] << 8 | h[p + 1]) + 1;
    p += sizeBytes + rateBytes;
    if (crc8(h, p) != h[p])
        return std::nullopt;
    const int64_t first = variable ? int64_t(number) : int64_t(number) * info.maxBlockSize;
    return first + blockSize;
}

// The samples up to the end of the last frame, when its header lies within
// the last tailSize bytes of the audio (which ends at end).
std::optional<int64_t> samplesThroughLastFrame(ScanReader& r, const StreamInfo& info, int64_t end, int64_t tailSize)
{
    std::vector<uint8_t> tail(size_t(std::max<int64_t>(tailSize, 0)));
    if (tail.size() < 8 || !r.read(end - tailSize, tail.data(), tail.size()))
        return std::nullopt;
    // The last frame is the one whose header lies nearest the end and whose
    // CRC-16 over everything up to the end holds: a sync pattern in the audio
    // data passes the header's CRC-8 one time in 256, never both. A file made
    // to pass the CRC-8 everywhere gets a few tries, not one CRC-16 over a
    // megabyte per byte.
    constexpr int kMostTries = 16;
    int tries = 0;
    const size_t n = tail.size();
    for (size_t at = n - 8; at-- > 0 && tries < kMostTries;) {
        if (tail[at] != 0xFF || (tail[at + 1] & 0xFE) != 0xF8)
            continue;
        const auto through = samplesThroughFrame(&tail[at], n - at, info);
        if (!through)
            continue;
        ++tries;
        const uint16_t stored = uint16_t(tail[n - 2] << 8 | tail[n - 1]);
        if (crc16(&tail[at], n - at - 2) == stored)
            return through;
    }
    return std::nullopt;
}

} // namespace

std::optional<FlacScan> scanFlac(const std::string& path, ScanLimits limits)
{
    ScanReader r(path, std::move(limits));
    if (!r.isOpen())
        return std::nullopt;
    const int64_t start = skipId3v2(r);
    const auto info = readStreamInfo(r, start);
    FlacScan scan;
    if (!info) {
        if (!r.stopped())
            return std::nullopt;
        scan.complete = false;
        return scan;
    }

    scan.sampleRate = info->sampleRate;
    if (info->totalSamples > 0) {
        scan.samples = info->totalSamples;
        scan.fromStreamInfo = true;
    } else {
        // The audio ends where the file does, or before an ID3v1 tag.
        int64_t end = r.size();
        if (end >= 128 && isTrailingTag(r, end - 128))
            end -= 128;
        // The last frame of a song lies in its last few kilobytes; only one
        // of very large blocks, or a file cut off inside its last frame,
        // needs the wider search.
        const int64_t audio = end - start;
        const int64_t nearTail = std::min(audio, kNearTailBytes);
        const int64_t fullTail = std::min(audio, std::max<int64_t>(kTailBytes, info->maxFrameSize + 16));
        auto through = samplesThroughLastFrame(r, *info, end, nearTail);
        if (!through && fullTail > nearTail)
            through = samplesThroughLastFrame(r, *info, end, fullTail);
        if (!through) {
            if (!r.stopped())
                return std::nullopt;
            // A rough figure until the count: frames of the middle size,
            // each a block of the largest size.
            const int64_t middleFrame = (int64_t(info->minFrameSize) + info->maxFrameSize) / 2;
            if (info->minFrameSize > 0 && middleFrame > 0)
                scan.lengthMs = audio / middleFrame * info->maxBlockSize * 1000 / info->sampleRate;
            scan.complete = false;
            return scan;
        }
        scan.samples = *through;
    }
    scan.lengthMs = scan.samples * 1000 / scan.sampleRate;
    return scan;
}

} // namespace sollumo::media
