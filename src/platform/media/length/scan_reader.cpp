#include "scan_reader.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sollumo::media {

ScanReader::ScanReader(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
{
    struct stat st {};
    if (fd_.get() < 0 || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    size_ = st.st_size;
    buf_.resize(kWindow);
}

bool ScanReader::read(int64_t pos, uint8_t* out, size_t n)
{
    if (pos < 0 || pos + int64_t(n) > size_)
        return false;
    if (pos < start_ || pos + int64_t(n) > start_ + len_) {
        const ssize_t got = ::pread(fd_.get(), buf_.data(), buf_.size(), pos);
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

int64_t skipId3v2(ScanReader& r)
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
