#include "length_scan.h"

#include "adts_length.h"
#include "flac_length.h"
#include "mpeg_audio_length.h"

#include <utility>

namespace sollumo::media {
namespace {

// The result of a bounded scan. A stopped one that counted no frames has no
// estimate of its own. GStreamer's figure is preferred where it is the
// better one: MPEG audio led by a Xing/Info header, whose stated length it
// reads, and FLAC, whose frame sizes give only a rough one.
template <class Scan>
LengthAtOpen fromScan(const std::optional<Scan>& scan, int64_t streamerMs, bool preferStreamer = false)
{
    if (!scan)
        return {streamerMs, false, false};
    if (scan->complete)
        return {scan->lengthMs, true, false};
    const bool ownEstimate = scan->lengthMs > 0 && !(preferStreamer && streamerMs > 0);
    return {ownEstimate ? scan->lengthMs : streamerMs, false, true};
}

} // namespace

BareStream streamParsedBy(std::string_view factoryName)
{
    if (factoryName == "mpegaudioparse")
        return BareStream::MpegAudio;
    if (factoryName == "aacparse")
        return BareStream::Adts;
    if (factoryName == "flacparse")
        return BareStream::Flac;
    return BareStream::Other;
}

LengthAtOpen lengthAtOpen(BareStream stream, const std::string& path, int64_t streamerMs)
{
    ScanLimits atOpen;
    atOpen.maxBytes = kAtOpenBytes;
    switch (stream) {
    case BareStream::MpegAudio: {
        const auto scan = scanMpegAudio(path, atOpen);
        return fromScan(scan, streamerMs, scan && scan->infoHeader);
    }
    case BareStream::Adts:
        return fromScan(scanAdts(path, atOpen), streamerMs);
    case BareStream::Flac:
        return fromScan(scanFlac(path, atOpen), streamerMs, true);
    case BareStream::Other:
        break;
    }
    return {streamerMs, false, false};
}

std::optional<int64_t> countLengthMs(BareStream stream, const std::string& path, std::stop_token stop)
{
    ScanLimits limits;
    limits.stop = std::move(stop);
    std::optional<int64_t> ms;
    switch (stream) {
    case BareStream::MpegAudio:
        if (auto scan = scanMpegAudio(path, limits); scan && scan->complete)
            ms = scan->lengthMs;
        break;
    case BareStream::Adts:
        if (auto scan = scanAdts(path, limits); scan && scan->complete)
            ms = scan->lengthMs;
        break;
    case BareStream::Flac:
        if (auto scan = scanFlac(path, limits); scan && scan->complete)
            ms = scan->lengthMs;
        break;
    case BareStream::Other:
        break;
    }
    return ms;
}

} // namespace sollumo::media
