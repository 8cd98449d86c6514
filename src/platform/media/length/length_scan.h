#pragma once
// The exact length of a file that holds one bare audio stream (no container)
// of a kind whose frames tell their own playing time: MPEG audio, ADTS AAC
// and FLAC. GStreamer's figure for such a file is a guess from the bit rate
// when no header states the length (or none at all until the parser has seen
// enough frames); the scan reads the frame headers instead (see
// mpeg_audio_length.h, adts_length.h, flac_length.h).
//
// Which scan applies is known from the parser the playbin plugged for the
// file, so no file is taken for a format by its name or by guessing.
//
// The open reads a bounded part of the file (kAtOpenBytes): enough for the
// whole of a short file, and for the last frame of a FLAC file of any size.
// Whatever needs more (the frames of a long MPEG audio or ADTS file, the far
// last frame of a FLAC file) is counted later off the window's thread
// (length_count.h), and until then the length is an estimate.

#include "scan_reader.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace sollumo::media {

enum class BareStream {
    Other,     // no parser below, or one whose frames are not scanned
    MpegAudio, // mpegaudioparse
    Adts,      // aacparse
    Flac,      // flacparse
};

// The stream a parser element of this factory reads.
BareStream streamParsedBy(std::string_view factoryName);

// What the open reads of a file at most: two of the reader's windows.
constexpr int64_t kAtOpenBytes = 512 * 1024;

struct LengthAtOpen {
    int64_t ms = 0;      // exact when `exact`, otherwise the best estimate
    bool exact = false;
    bool toCount = false; // countLengthMs would give the exact figure
};

// The length as far as kAtOpenBytes of the file give it. streamerMs is
// GStreamer's figure (0 when it has none): the estimate when the frames
// read give none better, and the answer for a stream that is not scanned or
// whose frames do not give its length.
LengthAtOpen lengthAtOpen(BareStream stream, const std::string& path, int64_t streamerMs);

// The exact length from the whole file, or std::nullopt when the stream is
// not scanned, its frames do not give it, or stop was requested first.
std::optional<int64_t> countLengthMs(BareStream stream, const std::string& path, std::stop_token stop = {});

} // namespace sollumo::media
