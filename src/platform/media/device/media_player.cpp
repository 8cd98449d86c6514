#include "media_player.h"

#include "audio_output.h"
#include "backend.h"
#include "length_count.h"
#include "pipeline.h"

#include "exceptions.h"
#include "guard.h"
#include "process_paths.h"

#include <QSocketNotifier>

#include <algorithm>
#include <sys/stat.h>

namespace sollumo::media {
namespace {

// Anything but a regular file fails here, before GStreamer sees it: a FIFO
// or a device would block the window inside the back end. A path that does
// not exist or cannot be examined is left to the back end, whose message says
// why.
void requireRegularFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return;
    if (S_ISDIR(st.st_mode))
        throw EMCIDeviceError(QStringLiteral("Cannot play a folder"));
    if (S_ISFIFO(st.st_mode))
        throw EMCIDeviceError(QStringLiteral("Cannot play a named pipe"));
    if (S_ISSOCK(st.st_mode))
        throw EMCIDeviceError(QStringLiteral("Cannot play a socket"));
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        throw EMCIDeviceError(QStringLiteral("Cannot play a device"));
    throw EMCIDeviceError(QStringLiteral("Cannot play this kind of file"));
}

} // namespace

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent), output_(std::make_unique<AudioOutput>()) {}

MediaPlayer::~MediaPlayer()
{
    lengthCount_.reset();
    busNotifier_.reset();
    pipeline_.reset();
}

void MediaPlayer::setFileName(std::string path)
{
    fileName_ = std::move(path);
}

// The notifier may be the one whose signal is being handled (an error read off
// the bus), so it goes later.
void MediaPlayer::discardPipeline()
{
    if (busNotifier_) {
        busNotifier_->setEnabled(false);
        busNotifier_.release()->deleteLater();
    }
    pipeline_.reset();
}

// Every failure takes the pipeline away (a held one is released on its
// worker, not here); what it means for the output is the output's table.
Response MediaPlayer::fail(Failure failure)
{
    discardPipeline();
    return output_->failed(failure);
}

Failure MediaPlayer::openFailure() const
{
    if (!pipeline_)
        return Failure::File;
    if (pipeline_->lost())
        return Failure::NoAnswer;
    return pipeline_->failedAtOutput() ? Failure::OutputRefused : Failure::File;
}

void MediaPlayer::makePipeline(const std::string& output)
{
    pipeline_ = Pipeline::create(output);
    applyPendingVolume();
    busNotifier_ = std::make_unique<QSocketNotifier>(pipeline_->busFd(), QSocketNotifier::Read);
    connect(busNotifier_.get(), &QSocketNotifier::activated, this, guarded([this](auto&&...) { pumpBus(); }));
}

// Opens path on a pipeline into the chosen output. A failure of the output
// has the output chosen again and the open tried once more on the new choice;
// the error of the last try is the one raised.
void MediaPlayer::openOnOutput(const std::string& path, const Deadline& deadline)
{
    // Before the choice: the probe lists GStreamer's sinks, and before
    // GStreamer is set up that list is empty, so the first track of a run
    // would play into the silent stand-in.
    ensureBackend();
    for (bool again = true;;) {
        try {
            const std::string& output = output_->choose(deadline);
            // A pipeline on another output (the stand-in, once a server has
            // come up) is replaced.
            if (pipeline_ && pipeline_->output() != output)
                discardPipeline();
            if (!pipeline_)
                makePipeline(output);
            pipeline_->open(path, deadline, kOpenTimeoutMs);
            return;
        } catch (const EMCIDeviceError&) {
            const Response next = fail(openFailure());
            if (!next.openAgain || !again)
                throw;
            again = false;
        }
    }
}

void MediaPlayer::close(const Deadline& deadline)
{
    if (!open_)
        return;
    open_ = false;
    lengthCount_.reset();
    if (pipeline_ && !pipeline_->close(deadline))
        fail(Failure::NoAnswer);
    atEnd_ = false;
    length_ = 0;
    lengthFinal_ = false;
    tags_ = {};
    lastPosition_ = 0;
    setMode(media::Mode::NotReady);
}

void MediaPlayer::Open()
{
    const Deadline deadline(kCallLimit);
    close(deadline);
    const std::string path = sys::absolutePath(fileName_);
    try {
        requireRegularFile(path);
        openOnOutput(path, deadline);
    } catch (const EMCIDeviceError&) {
        error_ = -1;
        throw;
    }
    open_ = true;
    openPath_ = path;
    error_ = 0;
    length_ = pipeline_->lengthMs();
    lengthFinal_ = pipeline_->lengthIsExact();
    if (const BareStream stream = pipeline_->lengthToCount(); stream != BareStream::Other)
        lengthCount_ = std::make_unique<LengthCount>(stream, path, [this](std::optional<int64_t> ms) {
            runGuarded([&] { takeCountedLength(ms); });
        });
    tags_ = pipeline_->tags();
    setMode(media::Mode::Stopped);
}

void MediaPlayer::requireDevice() const
{
    if (!open_)
        throw EMCIDeviceError(QStringLiteral("No MCI device open"));
}

void MediaPlayer::Play()
{
    requireDevice();
    pumpBus();
    play(Deadline(kCallLimit));
}

void MediaPlayer::play(const Deadline& deadline)
{
    if (!pipeline_ && !reopen(deadline))
        return;
    // A length of 0 that is not the end's is one not known yet, against which
    // the position is held at 0 too: that is no end to rewind from.
    if (Position() == Length() && (atEnd_ || length_ > 0))
        seekToStart(deadline);
    atEnd_ = false;
    error_ = pipeline_ && pipeline_->setPlaying(deadline) ? 0 : -1;
    if (!pipeline_ || pipeline_->lost()) {
        if (pipeline_)
            fail(Failure::NoAnswer);
        setMode(media::Mode::Stopped);
        return;
    }
    setMode(media::Mode::Playing);
}

// The open file on a new pipeline, at the position where the dropped one
// stopped. Fails like the other commands: stored in Error(), never raised.
bool MediaPlayer::reopen(const Deadline& deadline)
{
    try {
        openOnOutput(openPath_, deadline);
    } catch (const EMCIDeviceError&) {
        error_ = -1;
        return false;
    }
    // Finding the place reads the file, as a seek does (media_player_seek.cpp).
    if (lastPosition_ > 0 && !atEnd_
        && !pipeline_->seekTo(lastPosition_, Deadline(std::chrono::milliseconds(kOpenTimeoutMs)))) {
        error_ = -1;
        if (pipeline_->lost())
            fail(Failure::NoAnswer);
        return false;
    }
    return true;
}

void MediaPlayer::Pause()
{
    requireDevice();
    const Deadline deadline(kCallLimit);
    switch (Mode()) {
    case media::Mode::Playing:
        pauseOrStop(media::Mode::Paused, deadline);
        break;
    case media::Mode::Paused:
        if (!pipeline_ || !pipeline_->setPlaying(deadline)) {
            if (pipeline_ && pipeline_->lost())
                fail(Failure::NoAnswer);
            play(deadline);
        } else {
            error_ = 0;
            setMode(media::Mode::Playing);
        }
        break;
    default:
        break;
    }
}

void MediaPlayer::Stop()
{
    requireDevice();
    pumpBus();
    pauseOrStop(media::Mode::Stopped, Deadline(kCallLimit));
}

// Holds playback where it stands. A pipeline whose server does not answer by
// the deadline is dropped at the last position it told; Play goes on from
// there.
void MediaPlayer::pauseOrStop(media::Mode mode, const Deadline& deadline)
{
    if (pipeline_) {
        error_ = pipeline_->pause(deadline) ? 0 : -1;
        if (pipeline_->lost())
            fail(Failure::NoAnswer);
    }
    setMode(mode);
}

int32_t MediaPlayer::Position()
{
    if (!open_)
        return 0;
    pumpBus();
    if (atEnd_ || !pipeline_)
        return atEnd_ ? length_ : lastPosition_;
    if (const int32_t t = pipeline_->positionMs(); t >= 0)
        lastPosition_ = std::min(t, length_);
    return lastPosition_;
}

int32_t MediaPlayer::Length()
{
    requireDevice();
    pumpBus();
    return length_;
}

media::Mode MediaPlayer::Mode()
{
    if (!open_)
        return media::Mode::NotReady;
    pumpBus();
    return mode_;
}

// Always drains the bus, open or not: its descriptor stays readable while
// messages wait, and the notifier would fire again and again.
void MediaPlayer::pumpBus()
{
    while (pipeline_) {
        const PipelineEvent event = pipeline_->popEvent();
        if (event.kind == PipelineEvent::Kind::None)
            break;
        if (open_)
            handleEvent(event);
    }
}

void MediaPlayer::handleEvent(const PipelineEvent& event)
{
    switch (event.kind) {
    case PipelineEvent::Kind::EndOfStream:
        reachEnd();
        break;
    case PipelineEvent::Kind::Error:
        // A failure while playing ends the media where it stands; it is
        // stored and never raised.
        error_ = event.code;
        if (event.fromOutput)
            outputDied();
        else if (mode_ == media::Mode::Playing)
            reachEnd();
        break;
    case PipelineEvent::Kind::DurationChanged:
        // GStreamer's figure for a length it did not know, or only guessed,
        // at the open; a counted length and the end's own stand, and so does
        // the estimate while the count that replaces it runs.
        if (!lengthFinal_ && !atEnd_ && !(lengthCount_ && lengthCount_->running())) {
            if (const int32_t ms = pipeline_ ? pipeline_->durationMs() : -1; ms > 0)
                setLength(ms);
        }
        break;
    case PipelineEvent::Kind::VolumeChanged:
        volumeNoticed();
        break;
    case PipelineEvent::Kind::None:
        break;
    }
}

// The sound server went away under the track, which is not the end of the
// media. The device stands stopped at the position it last told, and Play
// goes on from there on a new pipeline: the pipeline's clock is not the
// server's (audio_output.h) and ran on after the sound stopped, until the
// error was read, so asking it now would skip what was not heard.
void MediaPlayer::outputDied()
{
    fail(Failure::OutputDied);
    if (mode_ == media::Mode::Playing)
        setMode(media::Mode::Stopped);
}

// At the end the device stands stopped with Position() == Length(). When the
// media ended short of the length its header promised (a cut-off file), the
// length becomes where it really ended; so it does when the length was only
// GStreamer's figure, which may have been a guess from the bit rate, or none.
void MediaPlayer::reachEnd()
{
    if (atEnd_)
        return;
    atEnd_ = true;
    const int32_t promised = length_;
    if (const int32_t t = pipeline_->positionMs(); t >= 0)
        length_ = lengthFinal_ ? std::min(length_, t) : t;
    lengthFinal_ = true;
    lastPosition_ = length_;
    pipeline_->setPaused();
    // Announced once the device stands at its end, so that a receiver reads
    // Position() == Length().
    if (length_ != promised)
        runGuarded([&] { Q_EMIT lengthChanged(length_); });
    setMode(media::Mode::Stopped);
}

void MediaPlayer::seekToStart(const Deadline& deadline)
{
    const bool sent = pipeline_->seekToStart(deadline);
    error_ = sent && pipeline_->waitForState(deadline) ? 0 : -1;
    lastPosition_ = 0;
    atEnd_ = false;
    runGuarded([&] { Q_EMIT seeked(0); });
}

// A receiver's failure goes to the application's error box through the
// guard, never out of the device call that noticed the change (Position()
// must not throw, whoever listens).
void MediaPlayer::setMode(media::Mode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    runGuarded([&] { Q_EMIT modeChanged(mode); });
}

void MediaPlayer::setLength(int32_t lengthMs)
{
    if (lengthMs == length_)
        return;
    length_ = lengthMs;
    runGuarded([&] { Q_EMIT lengthChanged(lengthMs); });
}

// The count of the frames ended. Its figure replaces the estimate, unless the
// end of the media fixed the length first.
void MediaPlayer::takeCountedLength(std::optional<int64_t> lengthMs)
{
    if (!open_ || lengthFinal_ || atEnd_ || !lengthMs)
        return;
    lengthFinal_ = true;
    setLength(int32_t(std::min<int64_t>(*lengthMs, INT32_MAX)));
}

} // namespace sollumo::media
