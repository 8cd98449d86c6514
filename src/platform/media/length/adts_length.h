#pragma once
// The true length of a raw AAC stream in ADTS framing (.aac), found by walking
// its frame headers.
//
// Such a file says nothing of its length: GStreamer knows it only once the
// parser has seen enough frames to estimate a bit rate, a while into playing.
// Each ADTS frame header carries the frame's size and its number of raw data
// blocks of 1,024 samples each, so the frame chain gives the exact figure for
// seven bytes read per frame, of the whole file: at the open the player walks
// only the start (a bounded reader) and counts the rest off the window's
// thread (length_count.h).

#include "scan_reader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sollumo::media {

struct AdtsScan {
    int64_t frames = 0;   // frames counted
    int64_t samples = 0;  // samples per channel they hold, at the header's rate
    int sampleRate = 0;
    int64_t lengthMs = 0; // their playing time in milliseconds
    // The walk reached the end of the stream. When the limits stopped it,
    // frames and samples are those counted and lengthMs is reckoned from
    // their rate for the whole file (0 when none were counted).
    bool complete = true;
};

// Skips leading ID3v2 tags, finds the first run of valid frames near the start
// and counts frames of the same stream (MPEG version, profile, sample rate) up
// to the end of the file, a trailing tag or an incomplete last frame,
// resyncing over junk between frames. std::nullopt when the file cannot be read
// or holds no such run: the caller keeps GStreamer's figure then.
std::optional<AdtsScan> scanAdts(const std::string& path, ScanLimits limits = {});

} // namespace sollumo::media
