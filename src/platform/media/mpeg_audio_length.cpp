#include "mpeg_audio_length.h"

#include "unique_fd.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sollumo::media {
namespace {

// Random reads of a few bytes through a large window, so that walking the
// frames costs one system call per window rather than one per frame.
class Reader {
public:
    Reader(int fd, int64_t size) : fd_(fd), size_(size), buf_(kWindow) {}
    int64_t size() const { return size_; }

    // Copies n bytes at pos; false past the end or on a read error.
    bool read(int64_t pos, uint8_t* out, size_t n)
    {
        if (pos < 0 || pos + int64_t(n) > size_)
            return false;
        if (pos < start_ || pos + int64_t(n) > start_ + len_) {
            ssize_t got = ::pread(fd_, buf_.data(), buf_.size(), pos);
            if (got < 0)
                return false;
            start_ = pos;
            len_ = got;
            if (pos + int64_t(n) > start_ + len_)
                return false;
        }
        std::memcpy(out, buf_.data() + (pos - start_), n);
        return true;
    }

private:
    static constexpr size_t kWindow = 256 * 1024;
    int fd_;
    int64_t size_;
    std::vector<uint8_t> buf_;
    int64_t start_ = 0;
    int64_t len_ = 0;
};

struct Frame {
    int version = 0;   // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    int layer = 0;     // 1, 2 or 3
    int sampleRate = 0;
    int samples = 0;
    int length = 0;    // bytes, header included
    bool mono = false;
};

constexpr int kBitrates[2][3][15] = {
    {   // MPEG-1: layers 1, 2, 3
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    },
    {   // MPEG-2 and 2.5
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    },
};
constexpr int kRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

bool parseHeader(const uint8_t* h, Frame& f)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int version = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15
        || rateIndex == 3 || (h[3] & 3) == 2)
        return false;
    f.version = version;
    f.layer = 4 - layerBits;
    f.sampleRate = kRates[version][rateIndex];
    f.mono = (h[3] >> 6) == 3;
    const bool mpeg1 = version == 3;
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][f.layer - 1][bitrateIndex] * 1000;
    const int padding = (h[2] >> 1) & 1;
    if (f.layer == 1) {
        f.samples = 384;
        f.length = (12 * bitrate / f.sampleRate + padding) * 4;
    } else if (f.layer == 2 || mpeg1) {
        f.samples = 1152;
        f.length = 144 * bitrate / f.sampleRate + padding;
    } else {
        f.samples = 576;
        f.length = 72 * bitrate / f.sampleRate + padding;
    }
    return f.length >= 4;
}

bool sameStream(const Frame& a, const Frame& b)
{
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

bool frameAt(Reader& r, int64_t pos, Frame& f)
{
    uint8_t h[4];
    return r.read(pos, h, 4) && parseHeader(h, f);
}

// A header counts as found only when the next frame follows where it says
// (or the file ends there): random bytes often look like one header.
bool confirmedFrameAt(Reader& r, int64_t pos, Frame& f)
{
    if (!frameAt(r, pos, f))
        return false;
    Frame next;
    const int64_t after = pos + f.length;
    return after == r.size() || (frameAt(r, after, next) && sameStream(f, next));
}

int64_t skipId3v2(Reader& r)
{
    int64_t pos = 0;
    uint8_t h[10];
    while (r.read(pos, h, 10) && std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xFF
           && !((h[6] | h[7] | h[8] | h[9]) & 0x80)) {
        const int64_t size = (int64_t(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
        pos += 10 + size + ((h[5] & 0x10) ? 10 : 0);
    }
    return pos;
}

bool isTrailingTag(Reader& r, int64_t pos)
{
    uint8_t t[8];
    if (r.read(pos, t, 3) && std::memcmp(t, "TAG", 3) == 0 && r.size() - pos == 128)
        return true;
    if (r.read(pos, t, 8) && (std::memcmp(t, "APETAGEX", 8) == 0 || std::memcmp(t, "LYRICSBE", 8) == 0))
        return true;
    return false;
}

bool isInfoFrame(Reader& r, int64_t pos, const Frame& f)
{
    const int sideInfo = f.version == 3 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    uint8_t tag[4];
    if (f.layer == 3 && r.read(pos + 4 + sideInfo, tag, 4)
        && (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0))
        return true;
    return r.read(pos + 36, tag, 4) && std::memcmp(tag, "VBRI", 4) == 0;
}

// The next confirmed frame of the stream at or after pos, or -1.
int64_t resync(Reader& r, int64_t pos, const Frame* like, Frame& f)
{
    for (; pos + 4 <= r.size(); ++pos) {
        if (confirmedFrameAt(r, pos, f) && (!like || sameStream(*like, f)))
            return pos;
    }
    return -1;
}

} // namespace

std::optional<MpegAudioScan> scanMpegAudio(const std::string& path)
{
    const sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    Reader r(fd.get(), st.st_size);

    // The first frame must lie near the start: a long search would let stray
    // sync bytes inside other formats pass for MPEG audio.
    constexpr int64_t kFirstFrameWithin = 64 * 1024;
    const int64_t start = skipId3v2(r);
    Frame first;
    int64_t pos = start;
    for (; pos < start + kFirstFrameWithin; ++pos)
        if (confirmedFrameAt(r, pos, first))
            break;
    if (pos >= start + kFirstFrameWithin || pos + 4 > r.size())
        return std::nullopt;

    MpegAudioScan scan;
    int64_t samples = 0;
    if (isInfoFrame(r, pos, first)) {
        scan.infoHeader = true;
        pos += first.length;
    }
    while (pos + 4 <= r.size()) {
        Frame f;
        if (frameAt(r, pos, f) && sameStream(first, f)) {
            if (pos + f.length > r.size())
                break; // cut off: decoders drop an incomplete frame
            samples += f.samples;
            ++scan.frames;
            pos += f.length;
            continue;
        }
        if (isTrailingTag(r, pos))
            break;
        pos = resync(r, pos + 1, &first, f);
        if (pos < 0)
            break;
    }
    scan.lengthMs = samples * 1000 / first.sampleRate;
    return scan;
}

} // namespace sollumo::media
