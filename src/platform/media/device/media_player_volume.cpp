// The volume of the player's stream. The output holds the figure (a sound
// server's stream volume, or the playbin's own where the output has none);
// the device reads it when asked and keeps the last figure only for the time
// no output can answer.

#include "media_player.h"

#include "pipeline.h"

#include "guard.h"

#include <algorithm>

namespace sollumo::media {

double MediaPlayer::Volume()
{
    if (pipeline_) {
        if (const auto v = pipeline_->volume(Deadline(kCallLimit)))
            volume_ = *v;
    }
    return volume_;
}

void MediaPlayer::setVolume(double volume)
{
    // Also a NaN is 0.
    const double held = volume > 0 ? std::min(volume, kMaxVolume) : 0.0;
    const bool changed = held != volume_;
    volume_ = held;
    // Without a pipeline that takes it, the next pipeline's stream starts at it.
    volumeSet_ = !(pipeline_ && pipeline_->setVolume(held, Deadline(kCallLimit)));
    // The output's own notice follows; without one (no pipeline yet, an
    // output with no volume of its own) the change is told here.
    if (changed)
        runGuarded([&] { Q_EMIT volumeChanged(held); });
}

// A volume set before there was a pipeline is the new pipeline's; otherwise
// its stream starts at the figure the server keeps for the player.
void MediaPlayer::applyPendingVolume()
{
    if (volumeSet_ && pipeline_->setVolume(volume_, Deadline(kCallLimit)))
        volumeSet_ = false;
}

// The output said its volume changed: set here, or in the server's mixer.
void MediaPlayer::volumeNoticed()
{
    const double before = volume_;
    if (Volume() != before)
        runGuarded([&] { Q_EMIT volumeChanged(volume_); });
}

} // namespace sollumo::media
