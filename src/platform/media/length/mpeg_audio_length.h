#pragma once
// The true length of a raw MPEG audio file (MP3, MP2, MP1), found by walking
// its frame headers.
//
// GStreamer knows the length of such a file only from a Xing/Info/VBRI header;
// without one it guesses from the bit rate of the first frames, and for a
// variable bit rate the guess drifts while the file plays. Walking the headers
// reads four bytes per frame, but of the whole file: at the open the player
// walks only the start (a bounded reader) and counts the rest off the
// window's thread (length_count.h).

#include "scan_reader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sollumo::media {

struct MpegAudioScan {
    int64_t frames = 0;       // audio frames counted (an info frame excluded)
    int64_t lengthMs = 0;     // their playing time in milliseconds
    bool infoHeader = false;  // the first frame was a Xing/Info header (not counted)
    // The walk reached the end of the stream. When the limits stopped it,
    // frames are those counted and lengthMs is reckoned from their rate for
    // the whole file (0 when none were counted).
    bool complete = true;
};

// Skips leading ID3v2 tags, finds the first run of valid frames and counts
// frames of the same version, layer and sample rate up to the end of the file,
// a trailing tag (ID3v1, APE, Lyrics3) or an incomplete last frame, resyncing
// over junk between frames. std::nullopt when the file cannot be read or holds
// no such run (free-format streams included): the caller keeps GStreamer's
// figure then.
std::optional<MpegAudioScan> scanMpegAudio(const std::string& path, ScanLimits limits = {});

} // namespace sollumo::media
