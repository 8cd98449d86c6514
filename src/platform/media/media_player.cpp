#include "media_player.h"

#include "pipeline.h"

#include "exceptions.h"
#include "guard.h"
#include "process_paths.h"

#include <QSocketNotifier>

#include <algorithm>
#include <sys/stat.h>

namespace sollumo::media {
namespace {

std::string absolutePath(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    std::string cwd = sys::currentDirectory();
    if (cwd.empty())
        return path;
    if (cwd.back() != '/')
        cwd += '/';
    return cwd + path;
}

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
    discardPipeline();
}

void MediaPlayer::setFileName(std::string path)
{
    fileName_ = std::move(path);
}

void MediaPlayer::discardPipeline()
{
    busNotifier_.reset();
    pipeline_.reset();
}

void MediaPlayer::close()
{
    if (!open_)
        return;
    open_ = false;
    pipeline_->close();
    atEnd_ = false;
    length_ = 0;
    tags_ = {};
    lastPosition_ = 0;
    setMode(media::Mode::NotReady);
}

void MediaPlayer::Open()
{
    close();
    const std::string path = absolutePath(fileName_);
    try {
        requireRegularFile(path);
        if (!pipeline_) {
            pipeline_ = Pipeline::create();
            busNotifier_ = std::make_unique<QSocketNotifier>(pipeline_->busFd(), QSocketNotifier::Read);
            connect(busNotifier_.get(), &QSocketNotifier::activated, this,
                    guarded([this](auto&&...) { pumpBus(); }));
        }
        pipeline_->open(path, kOpenTimeoutMs);
    } catch (const EMCIDeviceError&) {
        error_ = -1;
        discardPipeline();
        throw;
    }
    open_ = true;
    error_ = 0;
    length_ = pipeline_->lengthMs();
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
    if (Position() == Length())
        seekToStart();
    atEnd_ = false;
    error_ = pipeline_->setPlaying() ? 0 : -1;
    setMode(media::Mode::Playing);
}

void MediaPlayer::Pause()
{
    requireDevice();
    switch (Mode()) {
    case media::Mode::Playing:
        pipeline_->setPaused();
        error_ = pipeline_->waitForState(kStateTimeoutMs) ? 0 : -1;
        setMode(media::Mode::Paused);
        break;
    case media::Mode::Paused:
        if (!pipeline_->setPlaying()) {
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
    pipeline_->setPaused();
    error_ = pipeline_->waitForState(kStateTimeoutMs) ? 0 : -1;
    setMode(media::Mode::Stopped);
}

int32_t MediaPlayer::Position()
{
    if (!open_)
        return 0;
    pumpBus();
    if (atEnd_)
        return length_;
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
        if (mode_ == media::Mode::Playing)
            reachEnd();
        break;
    case PipelineEvent::Kind::None:
        break;
    }
}

// At the end the device stands stopped with Position() == Length(). When the
// media ended short of the length its header promised (a cut-off file), the
// length becomes where it really ended.
void MediaPlayer::reachEnd()
{
    if (atEnd_)
        return;
    const int32_t promised = length_;
    if (const int32_t t = pipeline_->positionMs(); t >= 0)
        length_ = std::min(length_, t);
    atEnd_ = true;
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
    const bool sent = pipeline_->seekToStart();
    error_ = sent && pipeline_->waitForState(kStateTimeoutMs) ? 0 : -1;
    lastPosition_ = 0;
    atEnd_ = false;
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

} // namespace sollumo::media
