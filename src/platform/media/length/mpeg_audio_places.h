#pragma once
// Where a time lies in a bare MPEG audio stream: the frame that holds it,
// found by walking the frame headers (frame_walk.h), so that a seek far into
// a long file need not read the stream up to its target.
//
// GStreamer's parser knows where a time lies only in the part of the stream
// it has read: an exact seek beyond it parses every frame on the way, seconds
// for a seek hours into a file. The walk reads four bytes a frame, from the
// nearest place known: every place a walk passes, some seconds apart, is kept
// for the next one, so a later seek walks only from the last place before
// its target.
//
// Offsets count from the start of the stream as GStreamer's parser reads it:
// after the ID3v2 tag at the start of the file, which GStreamer's tag reader
// takes off. Times count the samples of the frames before, at the stream's
// rate, an info frame (Xing/Info, no audio) not counted, as the parser
// stamps them. A stream whose info frame carries an encoder's tag (LAME's)
// is trimmed by GStreamer for gapless playback, so its times are not the
// samples counted: it has no places.
//
// Thread: one at a time; the walk reads the file on the caller's thread,
// bounded by the limits given.

#include "mpeg_audio_frame.h"
#include "scan_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sollumo::media {

struct FramePlace {
    int64_t offset = 0; // bytes from the start of the stream
    int64_t timeNs = 0; // where the frame's sound starts
};

class MpegAudioPlaces {
public:
    // Reads nothing yet.
    explicit MpegAudioPlaces(std::string path);

    // The frame that holds timeMs; std::nullopt when the file holds no such
    // stream (or one trimmed for gapless playback), the stream ends before
    // timeMs, or the limits stopped the walk.
    std::optional<FramePlace> frameHolding(int64_t timeMs, const ScanLimits& limits);

private:
    struct Known {
        int64_t pos = 0;     // in the file
        int64_t samples = 0; // before the frame at pos
    };
    bool examine(ScanReader& r);

    std::string path_;
    bool examined_ = false;
    bool usable_ = false;
    int64_t streamStart_ = 0; // where the parser's stream starts in the file
    mpeg::MpegAudio::Frame first_;
    // Ascending; the first audio frame first, then one some seconds apart.
    std::vector<Known> known_;
};

} // namespace sollumo::media
