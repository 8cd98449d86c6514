#pragma once
// Random reads of a few bytes at a time from an audio file, for the length
// scans (MPEG audio, ADTS, FLAC), and the tags that may surround the audio.
//
// Reads go through a large window, so that walking a stream's frame headers
// costs one system call per window rather than one per frame. A reader can
// be bounded: by the number of bytes it may fetch from the file (the part of
// a scan made on the window's thread), by a time (a walk inside a seek) and
// by a stop request (a count made off it, stopped when the file is closed). Once a bound refuses a read the
// reader is stopped(): every later read fails, and what the scan found is
// partial.

#include "unique_fd.h"

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace sollumo::media {

struct ScanLimits {
    int64_t maxBytes = -1; // fetched from the file at most; -1: no limit
    std::stop_token stop;  // checked before every fetch
    // No fetch after it.
    std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max();
};

class ScanReader {
public:
    // Opens a regular file; isOpen() is false for anything else or on failure.
    explicit ScanReader(const std::string& path, ScanLimits limits = {});

    bool isOpen() const { return size_ >= 0; }
    int64_t size() const { return size_; }
    // A read was refused by the limits (not by the end of the file).
    bool stopped() const { return stopped_; }

    // Copies n bytes at pos; false past the end, on a read error or once
    // stopped.
    bool read(int64_t pos, uint8_t* out, size_t n);

    // The first position in [from, end) that holds byte; end when there is
    // none, the file cannot be read there, or the reader stopped. The holes
    // of a sparse file are not read.
    int64_t find(uint8_t byte, int64_t from, int64_t end);

private:
    static constexpr size_t kWindow = 256 * 1024;
    // Counts bytes against the limits; false (and stopped) when they refuse.
    bool mayFetch(int64_t bytes);
    // Fills the window from pos; false on a read error or when refused.
    bool fill(int64_t pos);

    sys::UniqueFd fd_;
    int64_t size_ = -1;
    ScanLimits limits_;
    int64_t fetched_ = 0;
    bool stopped_ = false;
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
