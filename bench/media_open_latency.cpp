// Open latency of the media device: from the start of Open to the device
// playing (Play returned), and on to the first advance of the position, for
// a 3-minute MP3 and FLAC. Prints the median and the 90th percentile of the
// warm runs (the first runs load plugins and fill the page cache).
//
//   build/bench/media_open_latency [runs]      (default: 30 warm runs)

#include "audio_fixtures.h"
#include "media_player.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using sollumo::media::MediaPlayer;
using sollumo::media::Mode;
using namespace sollumo::test;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void measure(const char* name, const std::string& file, int runs)
{
    constexpr int kColdRuns = 3;
    std::vector<double> toPlaying, toMoving;
    MediaPlayer player;
    for (int i = 0; i < kColdRuns + runs; ++i) {
        player.setFileName(file);
        const auto start = Clock::now();
        player.Open();
        player.Play();
        const auto playing = Clock::now();
        while (player.Position() == 0 && Clock::now() - start < std::chrono::seconds(5)) {
        }
        const auto moving = Clock::now();
        if (player.Mode() != Mode::Playing)
            std::fprintf(stderr, "%s: not playing after run %d\n", name, i);
        if (i >= kColdRuns) {
            toPlaying.push_back(ms(playing - start));
            toMoving.push_back(ms(moving - start));
        }
    }
    std::printf("%-5s open+play: median %6.1f ms, p90 %6.1f ms | to first position advance: median %6.1f ms, p90 %6.1f ms (%d warm runs)\n",
                name, percentile(toPlaying, 0.5), percentile(toPlaying, 0.9), percentile(toMoving, 0.5),
                percentile(toMoving, 0.9), runs);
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
    return 0;
}
