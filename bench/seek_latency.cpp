// Seek latency of the media device, beside its open latency: from the call
// the bar's click handler makes (Seek, while the track plays) to the sound
// from the new place, taken as the first advance of the position past the
// target, for 3-minute WAV, MP3, FLAC and M4A files, and for a 10-hour MP3
// (a minute of 128 kbit/s frames repeated, 576 MB). Each run seeks to
// another place, alternating between the first and the second half, so no
// run finds its target in a cache of the one before. Prints the median and
// the 90th percentile of the warm runs, and the slowest of the first seeks:
// the first seek far into a file is the one that may have to read up to
// its target, and later seeks find the places it passed.
//
//   build/bench/seek_latency [runs]      (default: 30 warm runs)

#include "audio_fixtures.h"
#include "latency_figures.h"
#include "media_player.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using namespace sollumo::test;
using Clock = std::chrono::steady_clock;
using sollumo::bench::ms;
using sollumo::bench::percentile;

namespace {

void measure(const char* name, const std::string& file, int runs)
{
    constexpr int kColdRuns = 3;
    MediaPlayer player;
    player.setFileName(file);
    const auto openStart = Clock::now();
    player.Open();
    const double openMs = ms(Clock::now() - openStart);
    player.Play();
    const int32_t length = player.Length();
    std::vector<double> toSeeked, toSound;
    double firstToSound = 0;
    for (int i = 0; i < kColdRuns + runs; ++i) {
        // Spread over the track: 7 %, 57 %, 14 %, 64 %, ...
        const int32_t target = int32_t(length * ((i % 2) * 0.5 + 0.07 * (1 + (i / 2) % 6)));
        const auto start = Clock::now();
        player.Seek(target);
        const auto seeked = Clock::now();
        while (player.Position() <= target && Clock::now() - start < std::chrono::seconds(5)) {
        }
        const auto sounding = Clock::now();
        if (player.Mode() != Mode::Playing)
            std::fprintf(stderr, "%s: not playing after run %d\n", name, i);
        if (i < kColdRuns) {
            firstToSound = std::max(firstToSound, ms(sounding - start));
        } else {
            toSeeked.push_back(ms(seeked - start));
            toSound.push_back(ms(sounding - start));
        }
    }
    std::printf("%-18s Open %.1f ms | median (p90) in ms over %d warm runs: Seek returned %.1f (%.1f) | "
                "sound from the new place %.1f (%.1f) | slowest of the first %d: %.1f\n",
                name, openMs, runs, percentile(toSeeked, 0.5), percentile(toSeeked, 0.9), percentile(toSound, 0.5),
                percentile(toSound, 0.9), kColdRuns, firstToSound);
}

// Ten hours of MPEG audio without writing ten hours through an encoder: the
// frames of a constant bit rate minute, repeated. Each frame stands alone
// apart from the bit reservoir, which at most costs a frame's sound at each
// joint.
std::string tenHours(AudioFixtures& fixtures, const QTemporaryDir& dir)
{
    const std::string minute = readAll(fixtures.make(AudioKind::Mp3Cbr, 60000));
    const std::string path = dir.filePath(QStringLiteral("ten hours.mp3")).toStdString();
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 600; ++i)
        out.write(minute.data(), std::streamsize(minute.size()));
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    int qtArgc = 1;
    char name[] = "seek_latency";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    AudioFixtures fixtures;
    constexpr int kTrackMs = 180000;
    measure("WAV", fixtures.make(AudioKind::Wav, kTrackMs), runs);
    measure("MP3", fixtures.make(AudioKind::Mp3Cbr, kTrackMs), runs);
    measure("FLAC", fixtures.make(AudioKind::Flac, kTrackMs), runs);
    // A minute: the AAC encoder takes too long for the fixture's time limit
    // on a busy machine with three.
    measure("M4A (1 min)", fixtures.make(AudioKind::M4aAac, kTrackMs / 3), runs);
    QTemporaryDir dir;
    measure("MP3, 10 hours", tenHours(fixtures, dir), runs);
    return 0;
}
