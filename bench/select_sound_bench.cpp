// A selection as the window makes it (Open, then Play) timed from outside, by
// its sound: the sound server's null sink is recorded through its monitor
// (parec, in small pieces, each stamped when it arrives) and a round's figure
// is the time from the start of the selection to the first sample of the new
// track. The old track plays silence, so that any sample above the threshold
// is the new one; each round selects the silent track first, lets it play,
// then selects the tone. 8 rounds (ROUNDS optional) for MP3 and FLAC, medians.
//
// The server is a private PulseAudio with a null sink (tests/support), or,
// with --external, the one PULSE_SERVER points at, whose default sink's
// monitor is recorded (select_sound.sh starts a private PipeWire for it;
// its processes, pipewire and pipewire-pulse, are the server's CPU).
//
// The player's and the server's CPU while a track plays are measured beside
// it (--cpu SECONDS): the ticks of this process and of the server's from
// /proc over that time, in per cent of one core.
//
// Beside the medians: the selections heard more than 100 ms after the
// median (late), and those not heard within 3 s (silent).
//
// Then ROUNDS pauses and resumptions of the MP3 tone: from Pause to its last
// loud sample on the monitor, and from Play to its first one again.
//
// With --stall N, N more FLAC selections each follow a stall of the server
// (its processes stopped for 1.5 s under the silent track, then let go): a
// stream kept through it must not place the tone late.
//
// SELECT_SOUND_EACH=1 prints every round (-1: silent).
//
//   build-release/bench/select_sound_bench [ROUNDS] [--cpu SECONDS] [--stall N] [--external SERVER_PID[,PID...]]

#include "audio_fixtures.h"
#include "latency_figures.h"
#include "launch_line.h"
#include "media_player.h"
#include "monitor_recorder.h"
#include "private_sound_server.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <signal.h>
#include <vector>

using sollumo::media::MediaPlayer;
using namespace sollumo::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A sample of the tone (audiotestsrc's sine at 0.8) passes this well within
// its first cycle; the silent track never reaches it.
constexpr int kThreshold = 2000;
// A selection heard this much after the median is counted late.
constexpr double kLateMs = 100;
// How long the server stops before a selection of the stall rounds.
constexpr auto kStall = 1500ms;

// A file of silence made by the same encoder as the tone's.
std::string silentTrack(AudioFixtures& fixtures, const char* encoder, const char* name)
{
    const std::string path = fixtures.path(name);
    const std::string line = std::string("audiotestsrc wave=silence samplesperbuffer=441 num-buffers=3000 ! "
                                         "audio/x-raw,format=S16LE,rate=44100,channels=2 ! audioconvert ! ")
        + encoder + " ! filesink name=out";
    runLaunchLine(line, [&](GstBin* bin) { g_object_set(elementNamed(bin, "out").get(), "location", path.c_str(), nullptr); });
    return path;
}

struct CpuTicks {
    long long own = 0;
    long long server = 0;
};

long long ticksOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis: utime is the 12th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}

void signalServer(const QList<qint64>& pids, int number)
{
    for (const qint64 pid : pids)
        ::kill(pid_t(pid), number);
}

void select(MediaPlayer& player, const std::string& track)
{
    player.setFileName(track);
    player.Open();
    player.Play();
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 8;
    int cpuSeconds = 0;
    int stallRounds = 0;
    QList<qint64> externalServer;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc)
            cpuSeconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--stall") == 0 && i + 1 < argc)
            stallRounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--external") == 0 && i + 1 < argc)
            for (const QByteArray& pid : QByteArray(argv[++i]).split(','))
                externalServer.push_back(pid.toLongLong());
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    if (externalServer.isEmpty())
        PrivateSoundServer::pointClientsHere();
    QCoreApplication app(argc, argv);
    PrivateSoundServer server;
    if (externalServer.isEmpty()) {
        if (const QString why = PrivateSoundServer::unavailableReason(); !why.isEmpty()) {
            std::printf("no sound server: %s\n", qPrintable(why));
            return 1;
        }
        if (!server.start()) {
            std::printf("the sound server did not start\n");
            return 1;
        }
        qputenv("PULSE_SERVER", ("unix:" + PrivateSoundServer::socketPath()).toUtf8());
    }
    const QList<qint64> serverPids = externalServer.isEmpty() ? QList<qint64>{server.pid()} : externalServer;
    const auto serverTicks = [&] {
        long long sum = 0;
        for (const qint64 pid : serverPids)
            sum += ticksOf(pid);
        return sum;
    };

    gst_init(nullptr, nullptr);
    AudioFixtures& fixtures = AudioFixtures::shared();
    struct Format {
        const char* name;
        std::string tone;
        std::string silence;
    };
    const Format formats[] = {
        {"FLAC", fixtures.make(AudioKind::Flac, 30000), silentTrack(fixtures, "flacenc", "silence.flac")},
        {"MP3", fixtures.make(AudioKind::Mp3Cbr, 30000),
         silentTrack(fixtures, "lamemp3enc target=bitrate bitrate=128 cbr=true", "silence.mp3")},
    };

    MediaPlayer player;
    // The recorder's threads and its stream on the server would count in the
    // figures for the CPU, so it lives only while the selections are timed.
    auto monitor = std::make_unique<MonitorRecorder>();
    std::printf("select -> first sound, %d rounds (ms)\n", rounds);
    // Times `count` selections of the tone, each after the silence has played
    // a while; with a stall, the server is stopped for kStall under the
    // silence first, and the selection waits until the monitor keeps time
    // again.
    const auto timeSelections = [&](const char* name, const Format& format, int count, bool stall) {
        std::vector<double> figures;
        std::vector<double> returned; // Open + Play, as the window waits for them
        int missed = 0;
        for (int r = 0; r < count; ++r) {
            select(player, format.silence);
            waitFor([&] { return player.Position() > 600 && monitor->quietFor(kThreshold, 300ms); }, 5s);
            if (stall) {
                signalServer(serverPids, SIGSTOP);
                std::this_thread::sleep_for(kStall);
                signalServer(serverPids, SIGCONT);
                waitFor([&] { return monitor->keepsTime(300ms) && monitor->quietFor(kThreshold, 300ms); }, 10s);
            }
            const auto start = Clock::now();
            select(player, format.tone);
            returned.push_back(sollumo::bench::ms(Clock::now() - start));
            const auto heard = monitor->firstLouderAfter(kThreshold, start, 3s);
            if (heard)
                figures.push_back(sollumo::bench::ms(*heard - start));
            else
                ++missed;
            if (std::getenv("SELECT_SOUND_EACH"))
                std::printf("    round %d: returned %.1f, heard %.1f\n", r, returned.back(),
                            heard ? figures.back() : -1.0);
            waitFor([&] { return player.Position() > 300; }, 2s);
        }
        if (figures.empty()) {
            std::printf("  %-12s no sound\n", name);
            return;
        }
        const double median = sollumo::bench::percentile(figures, 0.5);
        const auto late = std::count_if(figures.begin(), figures.end(), [&](double f) { return f > median + kLateMs; });
        std::printf("  %-12s median %6.1f   min %6.1f   max %6.1f   (Open + Play returned: median %5.1f)"
                    "   late: %d   silent: %d of %d\n",
                    name, median, sollumo::bench::percentile(figures, 0), sollumo::bench::percentile(figures, 1),
                    sollumo::bench::percentile(returned, 0.5), int(late), missed, count);
    };
    for (const Format& format : formats)
        timeSelections(format.name, format, rounds, false);
    if (stallRounds > 0)
        timeSelections("FLAC, stall", formats[0], stallRounds, true);

    // Pause and Play on the MP3 tone: from the call to its last loud sample,
    // and from the call to its first one again.
    {
        std::vector<double> toSilence;
        std::vector<double> toSound;
        int missed = 0;
        select(player, formats[1].tone);
        waitFor([&] { return player.Position() > 600; }, 5s);
        for (int r = 0; r < rounds; ++r) {
            std::this_thread::sleep_for(400ms);
            const auto paused = Clock::now();
            player.Pause();
            waitFor([&] { return monitor->quietFor(kThreshold, 300ms); }, 3s);
            const std::vector<MonitorRecorder::Block> blocks = monitor->blocksFromFirstLouder(kThreshold, paused - 300ms);
            const auto last = std::find_if(blocks.rbegin(), blocks.rend(),
                                           [](const MonitorRecorder::Block& b) { return b.peak > kThreshold; });
            if (last != blocks.rend())
                toSilence.push_back(sollumo::bench::ms(last->at - paused));
            const auto resumed = Clock::now();
            player.Play();
            if (const auto heard = monitor->firstLouderAfter(kThreshold, resumed, 3s))
                toSound.push_back(sollumo::bench::ms(*heard - resumed));
            else
                ++missed;
        }
        if (!toSilence.empty() && !toSound.empty())
            std::printf("  pause -> silence median %6.1f   max %6.1f   play -> sound median %6.1f   max %6.1f"
                        "   silent: %d of %d\n",
                        sollumo::bench::percentile(toSilence, 0.5), sollumo::bench::percentile(toSilence, 1),
                        sollumo::bench::percentile(toSound, 0.5), sollumo::bench::percentile(toSound, 1), missed,
                        rounds);
    }

    monitor.reset();
    if (cpuSeconds > 0) {
        select(player, formats[1].tone);
        waitFor([&] { return player.Position() > 1000; }, 5s);
        const long hz = ::sysconf(_SC_CLK_TCK);
        const CpuTicks before{ticksOf(QCoreApplication::applicationPid()), serverTicks()};
        const auto start = Clock::now();
        // The event loop sleeps between the checks, as a window's does
        // between its ticks. The track is 30 s long: it starts again as it
        // nears its end.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (Clock::now() - start >= std::chrono::seconds(cpuSeconds))
                loop.quit();
            else if (player.Position() > 28000)
                player.Seek(1000);
        });
        check.start(1000);
        loop.exec();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const CpuTicks after{ticksOf(QCoreApplication::applicationPid()), serverTicks()};
        const double own = 100.0 * double(after.own - before.own) / double(hz) / seconds;
        const double srv = 100.0 * double(after.server - before.server) / double(hz) / seconds;
        std::printf("CPU while playing MP3 over %.0f s (%% of a core): player %.2f   server %.2f   sum %.2f\n", seconds,
                    own, srv, own + srv);
    }
    return 0;
}
