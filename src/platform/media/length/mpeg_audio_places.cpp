#include "mpeg_audio_places.h"

#include "frame_walk.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace sollumo::media {
namespace {

using mpeg::MpegAudio;

// How far apart the places kept are, in seconds of sound.
constexpr int64_t kKeptEverySeconds = 5;

// The end of the ID3v2 tag at the start of the file (0 with none): GStreamer
// takes off that one tag; anything after it is the parser's.
int64_t firstTagEnd(ScanReader& r)
{
    uint8_t h[10];
    if (!r.read(0, h, 10) || std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80))
        return 0;
    const int64_t size = (int64_t(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

// Whether the info frame at pos carries more than the Xing fields: an
// encoder's tag (LAME's, with the encoder's delay and padding), after which
// GStreamer trims the stream's start and end. Xing's own fields: its flags,
// then the frame count, the byte count, the table of contents and the
// quality, each present by its flag.
bool carriesEncoderTag(ScanReader& r, int64_t pos, const MpegAudio::Frame& f)
{
    const int sideInfo = f.version == 3 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    const int64_t xing = pos + 4 + sideInfo;
    uint8_t flags[4];
    if (!r.read(xing + 4, flags, 4))
        return true;
    int64_t after = xing + 8;
    after += (flags[3] & 1) ? 4 : 0;
    after += (flags[3] & 2) ? 4 : 0;
    after += (flags[3] & 4) ? 100 : 0;
    after += (flags[3] & 8) ? 4 : 0;
    for (int64_t at = after; at < pos + f.length; ++at) {
        uint8_t b = 0;
        if (!r.read(at, &b, 1) || b != 0)
            return true;
    }
    return false;
}

} // namespace

MpegAudioPlaces::MpegAudioPlaces(std::string path) : path_(std::move(path)) {}

bool MpegAudioPlaces::examine(ScanReader& r)
{
    FrameWalk<MpegAudio> walk(r);
    int64_t pos = walk.findFirst(first_);
    if (pos < 0)
        return false;
    if (mpeg::isInfoFrame(r, pos, first_)) {
        if (carriesEncoderTag(r, pos, first_))
            return false;
        pos += first_.length;
    }
    streamStart_ = firstTagEnd(r);
    known_.push_back({pos, 0});
    return true;
}

std::optional<FramePlace> MpegAudioPlaces::frameHolding(int64_t timeMs, const ScanLimits& limits)
{
    ScanReader r(path_, limits);
    if (!r.isOpen())
        return std::nullopt;
    if (!examined_) {
        usable_ = examine(r);
        // A walk stopped by the limits is tried again next time.
        examined_ = !r.stopped();
    }
    if (!usable_)
        return std::nullopt;

    const int64_t rate = first_.sampleRate;
    const int64_t sample = std::max<int64_t>(0, timeMs) * rate / 1000;
    const auto from = std::prev(std::upper_bound(known_.begin(), known_.end(), sample,
                                                 [](int64_t s, const Known& k) { return s < k.samples; }));
    const Known start = *from;
    FrameWalk<MpegAudio> walk(r);
    const FrameCount counted
        = walk.countUntil(start.pos, first_, sample - start.samples, [&](int64_t pos, const FrameCount& sofar) {
              const int64_t samples = start.samples + sofar.samples;
              if (samples >= known_.back().samples + kKeptEverySeconds * rate)
                  known_.push_back({pos, samples});
          });
    if (counted.next < 0)
        return std::nullopt;
    const int64_t samples = start.samples + counted.samples;
    // Seconds and the rest apart, so that ten hours of samples times 10^9 do
    // not overflow.
    const int64_t ns = samples / rate * 1'000'000'000 + samples % rate * 1'000'000'000 / rate;
    return FramePlace{counted.next - streamStart_, ns};
}

} // namespace sollumo::media
