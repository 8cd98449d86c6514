#pragma once
// What the transport methods of the MPRIS Player interface mean in each
// playback state, told as the one transport button of the window that a call
// presses, or none. The button's own handler then does the work, with its
// timer rule and its error report, exactly as a click would.
//
//   method \ status | Playing | Paused | Stopped (stopped, at the end, no track)
//   Play            | -       | Play   | Play
//   Pause           | Pause   | -      | -
//   PlayPause       | Pause   | Play   | Play
//   Stop            | Stop    | Stop   | -
//
// The interface makes Play, Pause and Stop "no effect" in the state they
// lead to, and PlayPause the toggle that starts a stopped track. The window's
// Pause button is itself a toggle (a second press resumes), so it is pressed
// only to pause a playing track; resuming is the Play button's, which goes on
// from the paused position, and at the end of the track starts it again.
//
// With no track open the status is Stopped and Play is pressed like any
// other start: before the first selection the buttons are disabled and the
// press does nothing; after a failed opening the window reports
// "No MCI device open", as its Play button does.

namespace sollumo::mpris {

// The three values MPRIS knows. Every device mode other than playing and
// paused (no device, stopped, at the end, not ready) is Stopped.
enum class PlaybackStatus { Playing, Paused, Stopped };

enum class PlayerMethod { Play, Pause, PlayPause, Stop };

enum class TransportButton { None, Play, Pause, Stop };

constexpr TransportButton buttonFor(PlayerMethod method, PlaybackStatus status)
{
    const bool playing = status == PlaybackStatus::Playing;
    switch (method) {
    case PlayerMethod::Play:
        return playing ? TransportButton::None : TransportButton::Play;
    case PlayerMethod::Pause:
        return playing ? TransportButton::Pause : TransportButton::None;
    case PlayerMethod::PlayPause:
        return playing ? TransportButton::Pause : TransportButton::Play;
    case PlayerMethod::Stop:
        return status == PlaybackStatus::Stopped ? TransportButton::None : TransportButton::Stop;
    }
    return TransportButton::None;
}

} // namespace sollumo::mpris
