#pragma once
// The true length of a native FLAC file (.flac).
//
// The STREAMINFO block normally gives the number of samples; an encoder that
// writes to a pipe cannot go back to fill it in and leaves it 0, and then
// GStreamer knows the length only from a bit-rate estimate, seconds into
// playing. Every FLAC frame header carries the number of its first sample (or
// its frame number, for a fixed block size) and its block size, so the last
// frame's header gives the exact figure: it is found by reading back from the
// end of the file, and taken only when the frame's own checksums (CRC-8 of the
// header, CRC-16 of the frame up to the end) confirm it. The last frame of a
// song lies within the last kNearTailBytes; only then is the length known
// within the bounded read made at the open.

#include "scan_reader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sollumo::media {

// How far back from the end the last frame is looked for first, and at most
// (or the largest frame size STREAMINFO gives, when larger).
constexpr int64_t kNearTailBytes = 192 * 1024;
constexpr int64_t kTailBytes = 1024 * 1024;

struct FlacScan {
    int64_t samples = 0;   // per channel
    int sampleRate = 0;
    bool fromStreamInfo = false; // STREAMINFO gave the total
    int64_t lengthMs = 0;
    // false: the limits stopped the scan before the last frame was found;
    // lengthMs is then a rough estimate from the frame sizes STREAMINFO
    // gives (0 when it gives none).
    bool complete = true;
};

// std::nullopt when the file is not native FLAC, cannot be read, or its total
// is 0 and no complete last frame is found within kTailBytes of the end or
// the largest frame size STREAMINFO gives (a file cut off inside its last
// frame): the caller keeps GStreamer's figure then.
std::optional<FlacScan> scanFlac(const std::string& path, ScanLimits limits = {});

} // namespace sollumo::media
