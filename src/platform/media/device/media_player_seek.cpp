// Seeking inside the open track. A seek is flushing and accurate
// (Pipeline::seekTo): the sound of the old place is dropped at once and the
// first sound heard is the target's. It completes with a new preroll, which
// the call waits for in every mode, so that Position() reads the target as
// soon as the call returns, and a seek made while paused or stopped leaves
// the device still.
//
// Finding the place reads the file: an exact seek in an MPEG audio stream
// without a table of contents parses every frame up to the target (a few
// hundred milliseconds an hour of sound). So the seek itself has the limit of
// an open's reading, kOpenTimeoutMs, and only the wait for the new place,
// which is the output's, has the server's limit. A seek far into a long file
// is therefore no lost output.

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
