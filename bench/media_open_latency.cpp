// Open latency of the media device: from the start of Open to the device
// playing (Play returned), and on to the first advance of the position, for
// a 3-minute MP3, FLAC and FLAC without its total, and a minute of raw AAC
// (ADTS), the last two with the length found from their frames (the ADTS
// minute's counted after the open, off the window's thread). Prints the
// median and the 90th percentile of the warm runs (the first runs load
// plugins and fill the page cache).
//
//   build/bench/media_open_latency [runs]      (default: 30 warm runs)

#include "audio_fixtures.h"
#include "latency_figures.h"
#include "media_player.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using namespace sollumo::test;
using Clock = std::chrono::steady_clock;
using sollumo::bench::ms;
using sollumo::bench::percentile;

namespace {

// CPU time of the whole process (GStreamer's threads included), in ms.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void measure(const char* name, const std::string& file, int runs)
{
    constexpr int kColdRuns = 3;
    std::vector<double> toOpen, toPlaying, toMoving, cpu;
    MediaPlayer player;
    for (int i = 0; i < kColdRuns + runs; ++i) {
        player.setFileName(file);
        const auto start = Clock::now();
        const double cpuStart = cpuMs();
        player.Open();
        const auto opened = Clock::now();
        player.Play();
        const auto playing = Clock::now();
        const double cpuPlaying = cpuMs();
        while (player.Position() == 0 && Clock::now() - start < std::chrono::seconds(5)) {
        }
        const auto moving = Clock::now();
        if (player.Mode() != Mode::Playing)
            std::fprintf(stderr, "%s: not playing after run %d\n", name, i);
        if (i >= kColdRuns) {
            toOpen.push_back(ms(opened - start));
            cpu.push_back(cpuPlaying - cpuStart);
            toPlaying.push_back(ms(playing - start));
            toMoving.push_back(ms(moving - start));
        }
    }
    std::printf("%-14s median (p90) in ms over %d warm runs: Open %.1f (%.1f) | Open+Play %.1f (%.1f) | "
                "to the first advance of the position %.1f (%.1f) | CPU time of Open+Play %.1f (%.1f)\n",
                name, runs, percentile(toOpen, 0.5), percentile(toOpen, 0.9), percentile(toPlaying, 0.5),
                percentile(toPlaying, 0.9), percentile(toMoving, 0.5), percentile(toMoving, 0.9),
                percentile(cpu, 0.5), percentile(cpu, 0.9));
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    int qtArgc = 1;
    char name[] = "media_open_latency";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    AudioFixtures fixtures;
    constexpr int kTrackMs = 180000;
    const std::string mp3 = fixtures.make(AudioKind::Mp3Cbr, kTrackMs);
    const std::string flac = fixtures.make(AudioKind::Flac, kTrackMs);
    measure("MP3", mp3, runs);
    measure("FLAC", flac, runs);
    measure("FLAC, no total", fixtures.make(AudioKind::FlacNoTotal, kTrackMs), runs);
    // A minute: the AAC encoder takes too long for the fixture's time limit
    // on a busy machine with three.
    measure("ADTS (1 min)", fixtures.make(AudioKind::Adts, kTrackMs / 3), runs);
    return 0;
}
