// Long bare streams: the open reads a bounded part of the file and gives an
// estimate at once; the count over the whole file runs off the caller's
// thread and brings the exact length (lengthChanged). A count belongs to the
// file it counts: closing the file stops it and drops its result.

#include "audio_fixtures.h"
#include "media_player.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

using sollumo::media::MediaPlayer;
using namespace sollumo::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kGiB = int64_t(1) << 30;

// The exact length of a small file: counted whole at the open.
int32_t lengthAtOpen(const std::string& file)
{
    MediaPlayer player;
    player.setFileName(file);
    player.Open();
    return player.Length();
}

struct LongFile {
    const char* name;
    std::string file;
    int32_t low, high; // where the exact length lies
    // How near the exact length the estimate at the open lies, in percent;
    // kExact: it is the exact length; kAny: a rough one, or none.
    int estimateWithinPercent;
};
constexpr int kExact = -1;
constexpr int kAny = -2;

std::vector<LongFile> longFiles()
{
    AudioFixtures& fixtures = AudioFixtures::shared();
    // 190 frames of MP3 and then 1 GiB of zeros (84 KB on disk): the search
    // for a frame after the last steps over the hole without reading it, so
    // the open has the exact length.
    const std::string frames = fixtures.make(AudioKind::Mp3Cbr, 5000);
    const int32_t framesMs = lengthAtOpen(frames);
    // An hour: 360 times the same 10 s of frames. A piece's length in whole
    // milliseconds is at most 1 ms short of its own, hence the range.
    constexpr int kTimes = 360;
    const std::string mp3Piece = fixtures.make(AudioKind::Mp3Cbr, 10000);
    const std::string adtsPiece = fixtures.make(AudioKind::Adts, 10000);
    const int32_t mp3PieceMs = lengthAtOpen(mp3Piece);
    const int32_t adtsPieceMs = lengthAtOpen(adtsPiece);
    return {
        {"sparse tail", fixtures.withSparseTail(frames, kGiB, "sparse_tail.mp3"), framesMs, framesMs, kExact},
        {"1-hour MP3", fixtures.repeated(mp3Piece, kTimes, "hour.mp3"), kTimes * mp3PieceMs,
         kTimes * (mp3PieceMs + 1), 1},
        {"1-hour ADTS", fixtures.repeated(adtsPiece, kTimes, "hour.aac"), kTimes * adtsPieceMs,
         kTimes * (adtsPieceMs + 1), 1},
        // 19 × 16,384 samples at 96 kHz: four blocks of 65,535 and a last
        // of 49,156 (290 KB), which begins beyond the part of the tail the
        // open reads.
        {"FLAC without its total, of 390 KB frames", fixtures.make(AudioKind::FlacNoTotalHuge, 3242), 3242, 3242,
         kAny},
    };
}

TEST(LengthCount, LongBareStreamsOpenWithAnEstimateAndEndWithTheCountedLength)
{
    for (const LongFile& f : longFiles()) {
        SCOPED_TRACE(f.name);
        ASSERT_GT(f.low, 0);
        MediaPlayer player;
        std::vector<int32_t> announced;
        QObject::connect(&player, &MediaPlayer::lengthChanged, &player,
                         [&](int32_t ms) { announced.push_back(ms); });
        player.setFileName(f.file);
        const auto start = Clock::now();
        player.Open();
        const auto opened = Clock::now();
        const int32_t atOpen = player.Length();
        if (f.estimateWithinPercent == kExact) {
            std::cout << "[ count    ] " << f.name << ": Open "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(opened - start).count()
                      << " ms, exact " << atOpen << " ms\n";
            EXPECT_GE(atOpen, f.low);
            EXPECT_LE(atOpen, f.high);
            EXPECT_FALSE(waitFor([&] { return !announced.empty(); }, 500ms));
            continue;
        }
        if (f.estimateWithinPercent != kAny) {
            EXPECT_NEAR(atOpen, f.low, f.low * f.estimateWithinPercent / 100);
        }

        // The fixtures are such that the estimate is not the exact figure.
        ASSERT_TRUE(waitFor([&] { return !announced.empty(); }, 60s)) << "the count never ended";
        const auto counted = Clock::now();
        std::cout << "[ count    ] " << f.name << ": Open "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(opened - start).count()
                  << " ms, estimate " << atOpen << " ms, counted " << announced.back() << " ms after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(counted - start).count() << " ms\n";
        EXPECT_EQ(announced.size(), 1u);
        EXPECT_GE(player.Length(), f.low);
        EXPECT_LE(player.Length(), f.high);
    }
}

// The count of one file never reaches the next: a new Open, and the
// device's end, stop it and drop a result that waits to be delivered.
TEST(LengthCount, ACountEndsWithItsFile)
{
    AudioFixtures& fixtures = AudioFixtures::shared();
    const std::string hour = fixtures.repeated(fixtures.make(AudioKind::Mp3Cbr, 10000), 360, "hour_again.mp3");
    const std::string shortFile = fixtures.make(AudioKind::Mp3Vbr, 2300);
    const int32_t shortMs = lengthAtOpen(shortFile);

    MediaPlayer player;
    int announced = 0;
    QObject::connect(&player, &MediaPlayer::lengthChanged, &player, [&](int32_t) { ++announced; });

    // Time for the count of the hour to end and hand its result to the event
    // loop, which does not run before the next Open.
    player.setFileName(hour);
    player.Open();
    std::this_thread::sleep_for(1s);
    player.setFileName(shortFile);
    player.Open();
    // Then a count under way when the next file opens (the hour takes tens
    // of milliseconds to count, the next Open starts at once).
    player.setFileName(hour);
    player.Open();
    player.setFileName(shortFile);
    player.Open();
    EXPECT_FALSE(waitFor([&] { return announced > 0; }, 2s));
    EXPECT_EQ(player.Length(), shortMs);

    // And one under way when the device goes.
    auto doomed = std::make_unique<MediaPlayer>();
    doomed->setFileName(hour);
    doomed->Open();
    doomed.reset();
}

} // namespace
