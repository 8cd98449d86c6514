// How long a selection holds the window for long bare streams, and how long
// their exact length takes to arrive: Open + Play of a 3-minute MP3 (the
// yardstick), 190 MP3 frames followed by 1 GiB of sparse zeros, a 10-hour
// CBR MP3 (576 MB, the same 10 s of frames over and over) and a 4-minute FLAC
// of noise without its total (35 MB). For each: the median and the longest
// Open + Play, the length when Open returned, and the time from the start of
// Open to the exact length (at once when the open had it).
//
//   build/bench/length_count_bench [runs]      (default: 10 runs after 2 cold ones)

#include "audio_fixtures.h"
#include "media_player.h"
#include "wait_for.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using sollumo::media::MediaPlayer;
using namespace sollumo::test;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(const char* name, const std::string& file, int runs)
{
    constexpr int kColdRuns = 2;
    std::vector<double> selection, toExact;
    int32_t atOpen = 0;
    int32_t exact = 0;
    bool counts = true;
    MediaPlayer player;
    int32_t counted = -1;
    QObject::connect(&player, &MediaPlayer::lengthChanged, &player, [&](int32_t l) { counted = l; });
    for (int i = 0; i < kColdRuns + runs; ++i) {
        counted = -1;
        player.setFileName(file);
        const auto start = Clock::now();
        player.Open();
        player.Play();
        const auto selected = Clock::now();
        atOpen = player.Length();
        // An estimate is followed by the count's figure; an exact length at
        // the open by nothing, which the first run's wait shows.
        const bool arrived = counts && waitFor([&] { return counted >= 0; }, std::chrono::seconds(30));
        counts = arrived;
        const auto done = Clock::now();
        exact = player.Length();
        if (i >= kColdRuns) {
            selection.push_back(ms(selected - start));
            toExact.push_back(arrived ? ms(done - start) : ms(selected - start));
        }
    }
    std::printf("%-34s Open+Play median %.1f ms, longest %.1f ms | length at Open %d ms, exact %d ms, "
                "exact after %.1f ms (median)\n",
                name, median(selection), *std::max_element(selection.begin(), selection.end()), atOpen, exact,
                median(toExact));
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    int qtArgc = 1;
    char name[] = "length_count_bench";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    AudioFixtures fixtures;
    const std::string piece = fixtures.make(AudioKind::Mp3Cbr, 10000);
    measure("3-minute MP3", fixtures.repeated(piece, 18, "three_minutes.mp3"), runs);
    measure("MP3 + 1 GiB sparse tail",
            fixtures.withSparseTail(fixtures.make(AudioKind::Mp3Cbr, 5000), int64_t(1) << 30, "sparse_tail.mp3"),
            runs);
    measure("10-hour CBR MP3 (576 MB)", fixtures.repeated(piece, 3600, "ten_hours.mp3"), runs);
    measure("4-minute FLAC of noise, no total", fixtures.make(AudioKind::FlacNoTotalNoise, 240000), runs);
    return 0;
}
