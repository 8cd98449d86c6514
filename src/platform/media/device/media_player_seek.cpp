// Seeking inside the open track. A seek is flushing and accurate
// (Pipeline::seekTo): the sound of the old place is dropped at once and the
// first sound heard is the target's. It completes with a new preroll, which
// the call waits for in every mode, so that Position() reads the target as
// soon as the call returns, and a seek made while paused or stopped leaves
// the device still.
//
// Finding the place reads the file: in bare MPEG audio, which has no table
// of contents, the frame headers are walked up to the target the first time
// (pipeline_seek.cpp; a few dozen milliseconds an hour of sound, less from
// the places an earlier seek passed), and should that walk run out of time,
// GStreamer parses every frame up to it, some seconds for a seek hours in.
// So the seek itself has the limit of an open's reading, kOpenTimeoutMs, and
// only the wait for the new place, which is the output's, has the server's
// limit. A seek far into a long file is therefore no lost output.

#include "media_player.h"

#include "audio_output.h"
#include "pipeline.h"

#include "guard.h"

#include <algorithm>

namespace sollumo::media {

bool MediaPlayer::Seek(int32_t positionMs)
{
    requireDevice();
    pumpBus();
    if (length_ <= 0)
        return false;
    const int32_t target = std::clamp(positionMs, 0, length_);
    if (pipeline_ && pipeline_->lost())
        fail(Failure::NoAnswer);
    if (pipeline_) {
        const bool sent = pipeline_->seekTo(target, Deadline(std::chrono::milliseconds(kOpenTimeoutMs)));
        error_ = sent && pipeline_->waitForState(Deadline(kCallLimit)) ? 0 : -1;
        if (pipeline_->lost()) {
            // The output stopped answering: Play goes on from the target on
            // a new pipeline, as after any lost output.
            fail(Failure::NoAnswer);
            if (mode_ == media::Mode::Playing)
                setMode(media::Mode::Stopped);
        } else if (error_ != 0) {
            return false;
        }
    }
    // Without a pipeline (its output was lost) the target is where the next
    // Play opens the track again.
    lastPosition_ = target;
    atEnd_ = false;
    runGuarded([&] { Q_EMIT seeked(target); });
    return true;
}

} // namespace sollumo::media
