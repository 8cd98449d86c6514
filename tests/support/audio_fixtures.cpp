/*
 * Makes small audio files for tests in a temporary folder and hands out their paths. A request to
 * make() is answered from the map of files already made, or else by bytes built here or by a
 * GStreamer pipeline, whose text joins a source from pcmSource() with an encoder from
 * encoderFor(). Some kinds are then derived by rewriting the bytes of an encoded file. The
 * remaining helpers build headers and tags, or cut and lengthen existing files.
 */
#include "audio_fixtures.h"

#include "launch_line.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace sollumo::test {
namespace {

// The name becomes part of the file name in make(), so two kinds with the same extension need
// different names or one would overwrite the other.
const std::vector<AudioKindInfo> kKinds = {
    {AudioKind::Wav, "Wav", ".wav"},
    {AudioKind::Mp3Cbr, "Mp3Cbr", ".mp3"},
    {AudioKind::Mp3Vbr, "Mp3Vbr", ".mp3"},
    {AudioKind::Mp3VbrXing, "Mp3VbrXing", ".mp3"},
    {AudioKind::Flac, "Flac", ".flac"},
    {AudioKind::OggVorbis, "OggVorbis", ".ogg"},
    {AudioKind::OggOpus, "OggOpus", ".opus"},
    {AudioKind::M4aAac, "M4aAac", ".m4a"},
    {AudioKind::Wma, "Wma", ".wma"},
    {AudioKind::Midi, "Midi", ".mid"},
    {AudioKind::WavZeroLength, "WavZeroLength", ".wav"},
    {AudioKind::Mp3CbrInfo, "Mp3CbrInfo", ".mp3"},
    {AudioKind::Mp3Vbri, "Mp3Vbri", ".mp3"},
    {AudioKind::FlacNoTotal, "FlacNoTotal", ".flac"},
    {AudioKind::FlacNoTotalCut, "FlacNoTotalCut", ".flac"},
    {AudioKind::Adts, "Adts", ".aac"},
    {AudioKind::FlacNoTotalNoise, "FlacNoTotalNoise", ".flac"},
    {AudioKind::FlacNoTotalHuge, "FlacNoTotalHuge", ".flac"},
};

// Appends the low bytes of v, lowest first, as WAV headers need: 44100 (0xAC44) in two bytes gives
// 44 AC. At most 4 bytes, since a shift by 32 or more is undefined for a 32-bit value.
void putLe(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// The same with the highest byte first, for MIDI and VBRI fields: 480 in two bytes gives 01 E0.
void putBe(std::string& s, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s += char((v >> (8 * i)) & 0xFF);
}

// Writes a MIDI variable-length number: groups of 7 bits, highest first, with the top bit set on
// all but the last. The groups come out lowest first, so they wait in buf and are appended
// backwards. 960 is 7 * 128 + 64 and gives 87 40; 32 bits need at most five groups.
void putVarLen(std::string& s, uint32_t v)
{
    char buf[5];
    int n = 0;
    buf[n++] = char(v & 0x7F);
    while (v >>= 7)
        buf[n++] = char((v & 0x7F) | 0x80);
    while (n)
        s += buf[--n];
}

// Sine for most, silence then noise for a bit rate that varies a lot.
std::string pcmSource(AudioKind kind, int lengthMs)
{
    // A buffer of 441 samples at 44,100 Hz lasts 10 ms, so 1000 ms take 100 buffers. A shorter
    // length still gets one buffer.
    const int buffers = std::max(1, lengthMs / 10);
    const std::string caps = " ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! ";
    const std::string tone = "audiotestsrc samplesperbuffer=441 num-buffers=";
    if (kind == AudioKind::Mp3Vbr || kind == AudioKind::Mp3VbrXing) {
        // The first quarter is silence and the rest noise: 25 and 75 buffers for 1000 ms. Both
        // sources feed the concat element c, which plays them in turn, and identity makes one
        // continuous segment of them for the encoder.
        const int quiet = buffers / 4;
        return "concat name=c ! identity single-segment=true ! audioconvert ! ENCODER " + tone + std::to_string(quiet) + " wave=silence" + caps
             + "c. " + tone + std::to_string(buffers - quiet) + " wave=white-noise" + caps + "c.";
    }
    if (kind == AudioKind::FlacNoTotalHuge) {
        constexpr int kBuffer = 16384;
        // There are 96 samples per ms, and adding half a buffer rounds to the nearest whole one:
        // 1000 ms give (96000 + 8192) / 16384 = 6 buffers, about 1024 ms.
        const int noiseBuffers = std::max(1, (lengthMs * 96 + kBuffer / 2) / kBuffer);
        return "audiotestsrc wave=white-noise samplesperbuffer=" + std::to_string(kBuffer) + " num-buffers="
             + std::to_string(noiseBuffers) + " ! audio/x-raw,format=S32LE,rate=96000,channels=2 ! audioconvert ! "
               "audio/x-raw,format=S24_32LE ! ENCODER";
    }
    if (kind == AudioKind::FlacNoTotalNoise)
        return tone + std::to_string(buffers) + " wave=pink-noise" + caps + "audioconvert ! ENCODER";
    return tone + std::to_string(buffers) + caps + "audioconvert ! ENCODER";
}

std::string encoderFor(AudioKind kind)
{
    switch (kind) {
    case AudioKind::Wav: return "wavenc";
    case AudioKind::Mp3Cbr: return "lamemp3enc target=bitrate bitrate=128 cbr=true";
    case AudioKind::Mp3Vbr: return "lamemp3enc target=quality quality=0";
    case AudioKind::Mp3VbrXing: return "lamemp3enc target=quality quality=0 ! xingmux";
    case AudioKind::Mp3CbrInfo: return "lamemp3enc target=bitrate bitrate=128 cbr=true ! xingmux";
    // Blocks of 1,152 samples: from the 128th frame on, a frame's number takes
    // more than one byte. With blocks of 4,608 (the encoder's own choice)
    // GStreamer has no estimate of the length for seconds.
    case AudioKind::FlacNoTotal: return "flacenc blocksize=1152";
    case AudioKind::FlacNoTotalCut: return "flacenc";
    case AudioKind::FlacNoTotalNoise: return "flacenc";
    // Beyond the streamable subset, which limits blocks to 4,608 samples.
    case AudioKind::FlacNoTotalHuge: return "flacenc blocksize=65535 streamable-subset=false";
    case AudioKind::Adts: return "avenc_aac ! aacparse ! audio/mpeg,stream-format=adts";
    case AudioKind::Flac: return "flacenc";
    case AudioKind::OggVorbis: return "vorbisenc ! oggmux";
    case AudioKind::OggOpus: return "audioresample ! opusenc ! oggmux";
    case AudioKind::M4aAac: return "avenc_aac ! mp4mux";
    case AudioKind::Wma: return "avenc_wmav2 ! asfmux";
    // Midi, WavZeroLength and Mp3Vbri end here; make() builds them without calling encode() for
    // them.
    default: return {};
    }
}

} // namespace

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<AudioKindInfo>& allAudioKinds()
{
    return kKinds;
}

const AudioKindInfo& infoOf(AudioKind kind)
{
    for (const auto& k : kKinds)
        if (k.kind == kind)
            return k;
    return kKinds.front();
}

AudioFixtures::AudioFixtures()
{
    // GStreamer must be initialised before encode() runs a pipeline.
    gst_init(nullptr, nullptr);
    EXPECT_TRUE(dir_.isValid());
}

AudioFixtures& AudioFixtures::shared()
{
    static AudioFixtures fixtures;
    return fixtures;
}

std::string AudioFixtures::dir() const
{
    return dir_.path().toStdString();
}

std::string AudioFixtures::path(std::string_view name) const
{
    return dir() + "/" + std::string(name);
}

std::string AudioFixtures::write(std::string_view name, std::string_view bytes)
{
    // Through the C++ library, so that a name's bytes reach the file system
    // as they are, valid UTF-8 or not.
    const std::string target = path(name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << target;
    return target;
}

std::string AudioFixtures::make(AudioKind kind, int lengthMs)
{
    // Requests of any length share one key and so one file.
    if (kind == AudioKind::WavZeroLength)
        lengthMs = 0;
    const auto key = std::make_pair(kind, lengthMs);
    if (auto it = made_.find(key); it != made_.end())
        return it->second;
    const auto& info = infoOf(kind);
    const std::string name = std::string(info.name) + "_" + std::to_string(lengthMs) + std::string(info.extension);
    std::string target;
    if (kind == AudioKind::Midi) {
        target = write(name, midiBytes(lengthMs));
    } else if (kind == AudioKind::WavZeroLength) {
        target = write(name, wavBytes(0));
    } else if (kind == AudioKind::Mp3Vbri) {
        // Goes through make() again, so the Mp3Cbr file of this length is made or reused as a
        // fixture of its own.
        target = write(name, withVbriHeader(readAll(make(AudioKind::Mp3Cbr, lengthMs))));
    } else if (kind == AudioKind::FlacNoTotal || kind == AudioKind::FlacNoTotalCut || kind == AudioKind::FlacNoTotalNoise
               || kind == AudioKind::FlacNoTotalHuge) {
        target = path(name);
        if (!encode(kind, lengthMs, target))
            return {};
        // The encoder's file is read back whole and then replaced under the same name.
        std::string bytes = withoutFlacTotal(readAll(target));
        // A frame of tone takes hundreds of bytes or more: 60 bytes off the
        // end cut into the last one.
        if (kind == AudioKind::FlacNoTotalCut)
            bytes.resize(bytes.size() - 60);
        target = write(name, bytes);
    } else {
        target = path(name);
        if (!encode(kind, lengthMs, target)) {
            ADD_FAILURE() << "could not make the " << info.name << " fixture";
            return {};
        }
    }
    // Reached only after the steps above, so a kind whose own encode() failed is not recorded and
    // is tried again on the next request.
    made_[key] = target;
    return target;
}

bool AudioFixtures::encode(AudioKind kind, int lengthMs, const std::string& target)
{
    std::string description = pcmSource(kind, lengthMs);
    // Each text from pcmSource() holds the word ENCODER once; without it, find() would give npos
    // and replace() would throw. The encoder and the file sink take its place.
    description.replace(description.find("ENCODER"), 7, encoderFor(kind) + " ! filesink name=out");
    return runLaunchLine(description, [&](GstBin* bin) {
        // Set as a property and not in the launch text, so the path needs no quoting there.
        g_object_set(elementNamed(bin, "out").get(), "location", target.c_str(), nullptr);
    });
}

std::string AudioFixtures::repeated(const std::string& source, int times, std::string_view name)
{
    const std::string bytes = readAll(source);
    const std::string target = path(name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < times; ++i)
        out.write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << target;
    return target;
}

std::string AudioFixtures::withSparseTail(const std::string& source, int64_t zeros, std::string_view name)
{
    const std::string target = write(name, readAll(source));
    std::error_code error;
    // Growing the file this way adds bytes that read as zero without writing them.
    std::filesystem::resize_file(target, std::filesystem::file_size(target) + uintmax_t(zeros), error);
    EXPECT_FALSE(error) << target << ": " << error.message();
    return target;
}

std::string AudioFixtures::truncated(const std::string& source, double keep, std::string_view name)
{
    std::string bytes = readAll(source);
    // Below 1.0 keep is a share, so 0.5 of 1000 bytes leaves 500; from 1.0 on it is a byte count,
    // so 1.0 itself leaves one byte. The min() keeps resize() from lengthening a short file.
    bytes.resize(keep < 1.0 ? size_t(double(bytes.size()) * keep) : std::min(bytes.size(), size_t(keep)));
    return write(name, bytes);
}

std::string AudioFixtures::midiBytes(int lengthMs)
{
    // 480 ticks per quarter note at 500,000 us per quarter: 0.96 ticks per ms.
    const uint32_t ticks = uint32_t(lengthMs) * 96 / 100;
    // Built before the file header because the MTrk chunk states its length. Each event starts
    // with its delay in ticks, and the explicit string lengths keep the zero bytes in the
    // literals.
    std::string track;
    track += std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7); // tempo
    track += std::string("\x00\xC0\x00", 3);                 // piano
    track += std::string("\x00\x90\x3C\x64", 4);             // note on
    // The delay before the note off is what makes the note last: 1000 ms give 960 ticks.
    putVarLen(track, ticks);
    track += std::string("\x80\x3C\x40", 3);                 // note off
    track += std::string("\x00\xFF\x2F\x00", 4);             // end of track
    std::string s = "MThd";
    putBe(s, 6, 4);
    putBe(s, 0, 2);   // format 0
    putBe(s, 1, 2);   // one track
    putBe(s, 480, 2); // division
    s += "MTrk";
    putBe(s, uint32_t(track.size()), 4);
    return s + track;
}

std::string AudioFixtures::id3v2Tag(size_t padding)
{
    std::string tag = "ID3";
    tag += std::string("\x03\x00\x00", 3);
    const auto size = uint32_t(padding);
    // The tag size is stored in four bytes of 7 bits each and leaves out the 10-byte tag header:
    // 1000 gives 00 00 07 68.
    for (int shift : {21, 14, 7, 0})
        tag += char((size >> shift) & 0x7F);
    // The frame size 6 counts the encoding byte, the four letters and one zero byte that the
    // resize below supplies. The 15 bytes here are part of padding, so a smaller padding would cut
    // the frame.
    tag += std::string("TIT2\x00\x00\x00\x06\x00\x00\x00Song", 15);
    tag.resize(10 + padding, '\0');
    return tag;
}

std::string AudioFixtures::id3v1Tag()
{
    std::string tag = "TAG";
    // An ID3v1 tag has a fixed size of 128 bytes.
    tag.resize(128, ' ');
    return tag;
}

std::string AudioFixtures::withoutFlacTotal(std::string flac)
{
    // STREAMINFO follows "fLaC" and its 4-byte block header; the total is the
    // 36 bits after the sample rate, channels and sample size, at byte 13.
    constexpr size_t kTotal = 4 + 4 + 13;
    EXPECT_EQ(flac.compare(0, 4, "fLaC"), 0);
    if (flac.size() < kTotal + 5)
        return flac;
    // The upper four bits of this byte belong to the sample size and must stay; the lower four and
    // the next four bytes make up the 36 bits.
    flac[kTotal] = char(flac[kTotal] & 0xF0);
    for (size_t i = 1; i <= 4; ++i)
        flac[kTotal + i] = 0;
    return flac;
}

std::string AudioFixtures::withVbriHeader(const std::string& cbr)
{
    // 128 kbit/s, 44.1 kHz, MPEG-1 layer III frames of 417 or 418 bytes.
    int64_t frames = 0;
    size_t pos = 0;
    while (pos + 4 <= cbr.size() && uint8_t(cbr[pos]) == 0xFF) {
        // 144 * 128000 / 44100 is about 417.96, so frames have 417 bytes plus one when the padding
        // bit is set: a third header byte of 0x92 gives 418, 0x90 gives 417.
        pos += 417 + ((uint8_t(cbr[pos + 2]) >> 1) & 1);
        ++frames;
    }
    // Landing exactly on the end shows that the walk met nothing but such frames, so the count is
    // right.
    EXPECT_EQ(pos, cbr.size()) << "not a plain 128 kbit/s stream";
    // A frame of the same stream whose data begins, 32 bytes after the header,
    // with the VBRI header: version 1, delay, quality, bytes, frames, and an
    // empty table of contents.
    std::string frame = cbr.substr(0, 4);
    frame[2] = char(frame[2] & ~0x02); // no padding: 417 bytes
    frame.resize(36, '\0');
    frame += "VBRI";
    putBe(frame, 1, 2);
    putBe(frame, 576, 2);
    putBe(frame, 75, 2);
    // The byte count includes the 417 bytes of the header frame itself, while the frame count
    // covers the audio frames alone.
    putBe(frame, uint32_t(cbr.size() + 417), 4);
    putBe(frame, uint32_t(frames), 4);
    putBe(frame, 0, 2); // table entries
    putBe(frame, 1, 2); // scale
    putBe(frame, 2, 2); // entry size
    putBe(frame, 1, 2); // frames per entry
    // Filled to the length its header implies, so that the first audio frame starts where a reader
    // looks for it.
    frame.resize(417, '\0');
    return frame + cbr;
}

std::string AudioFixtures::wavBytes(int frames, int rate)
{
    // Two channels of 16 bits take 4 bytes per frame.
    const uint32_t data = uint32_t(frames) * 4;
    std::string s = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36. With no frames the file is 44 bytes long.
    putLe(s, 36 + data, 4);
    s += "WAVEfmt ";
    putLe(s, 16, 4);
    putLe(s, 1, 2);        // PCM
    putLe(s, 2, 2);        // stereo
    putLe(s, uint32_t(rate), 4);
    putLe(s, uint32_t(rate) * 4, 4);
    putLe(s, 4, 2);        // block align
    putLe(s, 16, 2);       // bits
    s += "data";
    putLe(s, data, 4);
    s.append(data, '\0');
    return s;
}

} // namespace sollumo::test
