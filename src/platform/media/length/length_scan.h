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

#include <cstdint>
#include <optional>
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

// The exact length in milliseconds, or std::nullopt when the stream is not
// scanned or its frames do not give it.
std::optional<int64_t> scanLengthMs(BareStream stream, const std::string& path);

} // namespace sollumo::media
