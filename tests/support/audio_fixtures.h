#pragma once
// Small audio files made at test time, in a temporary folder that lives as
// long as the AudioFixtures object.
//
// Encoded files come from real GStreamer encoders (audiotestsrc -> encoder ->
// muxer -> filesink); the MIDI file and the zero-length WAV are written byte by
// byte. Each kind is made once per object and then reused.

#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sollumo::test {

enum class AudioKind {
    Wav,        // PCM 44.1 kHz stereo
    Mp3Cbr,     // 128 kbit/s, no Xing/Info header
    Mp3Vbr,     // variable bit rate (silence, then noise), no Xing/Info header
    Mp3VbrXing, // the same with a Xing header
    Flac,
    OggVorbis,
    OggOpus,
    M4aAac,
    Wma,        // WMA v2 in ASF
    Midi,       // standard MIDI file, type 0
    WavZeroLength, // a valid WAV header with no samples
    Mp3CbrInfo, // 128 kbit/s with an Info header (xingmux)
    Mp3Vbri,    // the Mp3Cbr frames after a VBRI header frame, as Fraunhofer's encoder writes
    FlacNoTotal,    // STREAMINFO's total of samples 0, as an encoder writing to a pipe leaves it
    FlacNoTotalCut, // the same, cut off inside its last frame
    Adts,       // raw AAC in ADTS framing (.aac)
    FlacNoTotalNoise, // FlacNoTotal of pink noise: frames and a size like a song's (4 minutes: 35 MB)
    FlacNoTotalHuge,  // FlacNoTotal of 24-bit noise at 96 kHz in frames of 65,535 samples (390 KB each)
};

struct AudioKindInfo {
    AudioKind kind;
    std::string_view name;      // for test names: letters and digits only
    std::string_view extension; // with the dot
};

const std::vector<AudioKindInfo>& allAudioKinds();
// The bytes of a file ("" and a test failure when it cannot be read).
std::string readAll(const std::string& path);
const AudioKindInfo& infoOf(AudioKind kind);

class AudioFixtures {
public:
    AudioFixtures();

    // The fixtures of this test process, made at first use and removed at exit.
    static AudioFixtures& shared();

    // The folder everything is made in.
    std::string dir() const;

    // A file of the kind, lengthMs long (MIDI: the length its notes take;
    // zero-length: always 0). Made on first request for each kind and length.
    // Fails the test (ADD_FAILURE) and returns "" when the encoder is missing.
    std::string make(AudioKind kind, int lengthMs = 1000);

    // A copy of source cut to its first `bytes` bytes (or, with a fraction in
    // (0, 1), to that share of its size).
    std::string truncated(const std::string& source, double keep, std::string_view name);

    // A file with exactly these bytes.
    std::string write(std::string_view name, std::string_view bytes);

    // Long files made cheaply: source's bytes `times` over (for a bare stream
    // of self-contained frames, a stream as long as all of them), and
    // source's bytes followed by `zeros` zero bytes that take no room on disk.
    std::string repeated(const std::string& source, int times, std::string_view name);
    std::string withSparseTail(const std::string& source, int64_t zeros, std::string_view name);

    // A path in the folder with nothing there yet.
    std::string path(std::string_view name) const;

    // Bytes of a standard MIDI file playing notes for about lengthMs.
    static std::string midiBytes(int lengthMs);
    // Bytes of a WAV file with this many 16-bit stereo frames of silence.
    static std::string wavBytes(int frames, int rate = 44100);
    // An ID3v2.3 tag with a title and this many bytes of padding, and an
    // ID3v1 tag (which ends a file).
    static std::string id3v2Tag(size_t padding);
    static std::string id3v1Tag();
    // A FLAC file's bytes with STREAMINFO's total of samples set to 0.
    static std::string withoutFlacTotal(std::string flac);
    // A 128 kbit/s MP3 stream (no header frame) led by a VBRI header frame.
    static std::string withVbriHeader(const std::string& cbr);

private:
    bool encode(AudioKind kind, int lengthMs, const std::string& target);

    QTemporaryDir dir_;
    std::map<std::pair<AudioKind, int>, std::string> made_;
};

} // namespace sollumo::test
