#include "media_player.h"

#include "audio_output.h"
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

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent) {}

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

// The output failed or stopped answering: the pipeline is dropped (its
// release waits on the worker, not here) and the next open or Play chooses
// the output again.
void MediaPlayer::loseOutput()
{
    reportAudioOutputFailed();
    discardPipeline();
}

// A pipeline that failed to open is not used again; one that did not answer
// in time also has the output chosen again.
void MediaPlayer::dropFailedPipeline()
{
    if (pipeline_ && pipeline_->lost())
        reportAudioOutputFailed();
    discardPipeline();
}

void MediaPlayer::makePipeline()
{
    pipeline_ = Pipeline::create();
    applyPendingVolume();
    busNotifier_ = std::make_unique<QSocketNotifier>(pipeline_->busFd(), QSocketNotifier::Read);
    connect(busNotifier_.get(), &QSocketNotifier::activated, this, guarded([this](auto&&...) { pumpBus(); }));
}

void MediaPlayer::close()
{
    if (!open_)
        return;
    open_ = false;
    lengthCount_.reset();
    if (pipeline_ && !pipeline_->close(kStateTimeoutMs))
        loseOutput();
    atEnd_ = false;
    length_ = 0;
    lengthFinal_ = false;
    tags_ = {};
    lastPosition_ = 0;
    setMode(media::Mode::NotReady);
}

void MediaPlayer::Open()
{
    close();
    const std::string path = sys::absolutePath(fileName_);
    try {
        requireRegularFile(path);
        // A pipeline on the silent stand-in is replaced once a real output
        // opens (a sound server that started after the player).
        if (pipeline_ && pipeline_->output() != chooseAudioOutput())
            discardPipeline();
        if (!pipeline_)
            makePipeline();
        pipeline_->open(path, kOpenTimeoutMs);
    } catch (const EMCIDeviceError&) {
        error_ = -1;
        dropFailedPipeline();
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
    if (pipeline_ && pipeline_->lost())
        loseOutput();
    if (!pipeline_ && !reopen())
        return;
    // A length of 0 that is not the end's is one not known yet, against which
    // the position is held at 0 too: that is no end to rewind from.
    if (Position() == Length() && (atEnd_ || length_ > 0))
        seekToStart();
    atEnd_ = false;
    error_ = pipeline_ && pipeline_->setPlaying(kStateTimeoutMs) ? 0 : -1;
    if (pipeline_ && pipeline_->lost()) {
        loseOutput();
        setMode(media::Mode::Stopped);
        return;
    }
    setMode(media::Mode::Playing);
}

// The open file on a new pipeline, at the position where the lost one
// stopped. Fails like the other commands: stored in Error(), never raised.
bool MediaPlayer::reopen()
{
    try {
        makePipeline();
        pipeline_->open(openPath_, kOpenTimeoutMs);
    } catch (const EMCIDeviceError&) {
        error_ = -1;
        dropFailedPipeline();
        return false;
    }
    if (lastPosition_ > 0 && !atEnd_ && !pipeline_->seekTo(lastPosition_, kStateTimeoutMs)) {
        error_ = -1;
        loseOutput();
        return false;
    }
    return true;
}

void MediaPlayer::Pause()
{
    requireDevice();
    switch (Mode()) {
    case media::Mode::Playing:
        pauseOrStop(media::Mode::Paused);
        break;
    case media::Mode::Paused:
        if (!pipeline_ || !pipeline_->setPlaying(kStateTimeoutMs)) {
            Play();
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
    pauseOrStop(media::Mode::Stopped);
}

// Holds playback where it stands. A pipeline that does not answer within the
// limit is dropped at the last position it told; Play goes on from there.
void MediaPlayer::pauseOrStop(media::Mode mode)
{
    if (pipeline_) {
        pipeline_->setPaused();
        error_ = pipeline_->waitForState(kStateTimeoutMs) ? 0 : -1;
        if (pipeline_->lost())
            loseOutput();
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

// The sound server went away under the track: the sound stopped where the
// output last played, which is not the end of the media. The device stands
// stopped there, and Play goes on from there on a new pipeline.
void MediaPlayer::outputDied()
{
    if (const int32_t t = pipeline_->positionMs(); t >= 0)
        lastPosition_ = std::min(t, length_);
    loseOutput();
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

void MediaPlayer::seekToStart()
{
    const bool sent = pipeline_->seekToStart(kStateTimeoutMs);
    error_ = sent && pipeline_->waitForState(kStateTimeoutMs) ? 0 : -1;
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
