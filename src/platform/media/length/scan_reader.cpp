/*
 * Serves small reads and byte searches of a file from one buffered window, and recognises the tags
 * around the audio through those reads. read() and find() look in the window first and have fill()
 * move it when the position lies outside; a read larger than the window bypasses it. Both paths
 * pass mayFetch() before they fetch, so the limits count bytes fetched, not bytes handed out.
 */
#include "scan_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sollumo::media {

// O_NONBLOCK keeps the open of a FIFO without a writer from blocking before fstat can turn it
// down.
ScanReader::ScanReader(const std::string& path, ScanLimits limits)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), limits_(std::move(limits))
{
    struct stat st {};
    // Returning here leaves size_ at -1, so every read() fails its range check.
    if (fd_.get() < 0 || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    size_ = st.st_size;
    buf_.resize(kWindow);
}

bool ScanReader::mayFetch(int64_t bytes)
{
    if (stopped_ || limits_.stop.stop_requested()
        || (limits_.maxBytes >= 0 && fetched_ + bytes > limits_.maxBytes)
        || (limits_.until != std::chrono::steady_clock::time_point::max()
            && std::chrono::steady_clock::now() >= limits_.until)) {
        stopped_ = true;
        return false;
    }
    // Charged before the read, in full even if it falls short. With maxBytes 300000, one window of
    // 262144 passes; a second would make 524288 and is refused.
    fetched_ += bytes;
    return true;
}

bool ScanReader::fill(int64_t pos)
{
    if (!mayFetch(std::min<int64_t>(int64_t(buf_.size()), size_ - pos)))
        return false;
    const ssize_t got = ::pread(fd_.get(), buf_.data(), buf_.size(), pos);
    if (got < 0) {
        len_ = 0;
        return false;
    }
    start_ = pos;
    len_ = got;
    return true;
}

bool ScanReader::read(int64_t pos, uint8_t* out, size_t n)
{
    if (pos < 0 || pos + int64_t(n) > size_)
        return false;
    if (n > buf_.size()) {
        // More than a window (a FLAC file's tail): straight into out.
        if (!mayFetch(int64_t(n)))
            return false;
        for (size_t done = 0; done < n;) {
            const ssize_t got = ::pread(fd_.get(), out + done, n - done, pos + int64_t(done));
            if (got <= 0)
                return false;
            done += size_t(got);
        }
        return true;
    }
    if (pos < start_ || pos + int64_t(n) > start_ + len_) {
        // pread may return less than asked, so the range is checked again after the refill.
        if (!fill(pos) || pos + int64_t(n) > start_ + len_)
            return false;
    }
    std::memcpy(out, buf_.data() + (pos - start_), n);
    return true;
}

int64_t ScanReader::find(uint8_t byte, int64_t from, int64_t end)
{
    end = std::min(end, size_);
    while (from < end) {
        if (from < start_ || from >= start_ + len_) {
            // A hole in a sparse file reads as zeros: it holds no such byte
            // when byte is not 0, and is stepped over without reading it.
            if (byte != 0) {
                const off_t data = ::lseek(fd_.get(), off_t(from), SEEK_DATA);
                if (data < 0 && errno == ENXIO)
                    return end;
                // from lies in a hole: jump to the next data, but not past end.
                if (data > from) {
                    from = std::min<int64_t>(data, end);
                    continue;
                }
            }
            if (!fill(from) || len_ == 0)
                return end;
        }
        const int64_t stop = std::min(end, start_ + len_);
        const uint8_t* base = buf_.data() + (from - start_);
        if (const void* hit = std::memchr(base, byte, size_t(stop - from)))
            return from + (static_cast<const uint8_t*>(hit) - base);
        from = stop;
    }
    return end;
}

int64_t skipId3v2(ScanReader& r)
{
    int64_t pos = 0;
    uint8_t h[10];
    while (r.read(pos, h, 10) && std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xFF
           && !((h[6] | h[7] | h[8] | h[9]) & 0x80)) {
        // Seven bits a byte: 0, 0, 2, 1 give 2 * 128 + 1 = 257. The size leaves out the ten header
        // bytes and the footer that flag 0x10 announces.
        const int64_t size = (int64_t(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
        pos += 10 + size + ((h[5] & 0x10) ? 10 : 0);
    }
    return pos;
}

bool isTrailingTag(ScanReader& r, int64_t pos)
{
    uint8_t t[8];
    if (r.read(pos, t, 3) && std::memcmp(t, "TAG", 3) == 0 && r.size() - pos == 128)
        return true;
    if (r.read(pos, t, 8) && (std::memcmp(t, "APETAGEX", 8) == 0 || std::memcmp(t, "LYRICSBE", 8) == 0))
        return true;
    return false;
}

} // namespace sollumo::media
