#pragma once
// Random reads of a few bytes at a time from an audio file, for the length
// scans (MPEG audio, ADTS, FLAC), and the tags that may surround the audio.
//
// Reads go through a large window, so that walking a stream's frame headers
// costs one system call per window rather than one per frame.

#include "unique_fd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sollumo::media {

class ScanReader {
public:
    // Opens a regular file; isOpen() is false for anything else or on failure.
    explicit ScanReader(const std::string& path);

    bool isOpen() const { return size_ >= 0; }
    int64_t size() const { return size_; }

    // Copies n bytes at pos; false past the end or on a read error.
    bool read(int64_t pos, uint8_t* out, size_t n);

private:
    static constexpr size_t kWindow = 256 * 1024;
    sys::UniqueFd fd_;
    int64_t size_ = -1;
    std::vector<uint8_t> buf_;
    int64_t start_ = 0;
    int64_t len_ = 0;
};

// Where the audio starts: past any ID3v2 tags at the start of the file.
int64_t skipId3v2(ScanReader& r);

// Whether a tag that ends a stream of frames starts at pos: ID3v1 (the last
// 128 bytes), APE or Lyrics3.
bool isTrailingTag(ScanReader& r, int64_t pos);

} // namespace sollumo::media
