#pragma once
// Tagged audio files made at test time by GStreamer's own tag writers (ID3v2
// frames with APIC pictures, FLAC Vorbis comments and PICTURE blocks, Ogg
// Vorbis comments with METADATA_BLOCK_PICTURE, MP4 ilst atoms with covr), and
// small real pictures to embed (PNG from GStreamer's encoder).

#include "audio_fixtures.h"

#include <string>
#include <vector>

namespace sollumo::test {

enum class TaggedFormat { Mp3, Flac, OggVorbis, M4a };

struct EmbeddedPicture {
    std::string bytes{};    // the image file's own bytes
    bool frontCover = true; // else marked as a back cover
};

struct FixtureTags {
    std::string title{};
    std::vector<std::string> artists{};
    std::string album{};
    unsigned trackNumber = 0;
    std::vector<EmbeddedPicture> pictures{};
};

// A small PNG picture; a different `pattern` gives different bytes.
std::string pngPicture(int pattern = 0);

// A sine of lengthMs in `format` carrying `tags`, written as `name` in the
// fixtures' folder. Fails the test and returns "" when it cannot be made.
std::string makeTagged(AudioFixtures& fixtures, TaggedFormat format, const std::string& name,
                       const FixtureTags& tags, int lengthMs = 1000);

} // namespace sollumo::test
