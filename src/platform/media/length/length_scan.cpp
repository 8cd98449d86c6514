#include "length_scan.h"

#include "adts_length.h"
#include "flac_length.h"
#include "mpeg_audio_length.h"

namespace sollumo::media {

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

std::optional<int64_t> scanLengthMs(BareStream stream, const std::string& path)
{
    switch (stream) {
    case BareStream::MpegAudio:
        if (auto scan = scanMpegAudio(path))
            return scan->lengthMs;
        break;
    case BareStream::Adts:
        if (auto scan = scanAdts(path))
            return scan->lengthMs;
        break;
    case BareStream::Flac:
        if (auto scan = scanFlac(path))
            return scan->lengthMs;
        break;
    case BareStream::Other:
        break;
    }
    return std::nullopt;
}

} // namespace sollumo::media
