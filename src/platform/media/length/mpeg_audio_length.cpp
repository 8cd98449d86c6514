/*
 * Finds the first confirmed frame, steps over a leading Xing/Info frame and counts the rest, all
 * through one reader whose stopped state decides between exact and estimated length.
 */
#include "mpeg_audio_length.h"

#include "frame_walk.h"
#include "mpeg_audio_frame.h"

#include <utility>

namespace sollumo::media {

using mpeg::MpegAudio;
using mpeg::isInfoFrame;

std::optional<MpegAudioScan> scanMpegAudio(const std::string& path, ScanLimits limits)
{
    ScanReader r(path, std::move(limits));
    if (!r.isOpen())
        return std::nullopt;
    FrameWalk<MpegAudio> walk(r);
    MpegAudio::Frame first;
    int64_t pos = walk.findFirst(first);
    if (pos < 0)
        return withoutFrames<MpegAudioScan>(r);

    MpegAudioScan scan;
    if (isInfoFrame(r, pos, first)) {
        scan.infoHeader = true;
        pos += first.length;
    }
    const FrameCount counted = walk.count(pos, first);
    scan.frames = counted.frames;
    scan.complete = walk.complete();
    // The division by sampleRate cannot meet zero: parse refuses version 1 and rate index 3.
    scan.lengthMs = walk.lengthMs(counted, first.sampleRate);
    return scan;
}

} // namespace sollumo::media
