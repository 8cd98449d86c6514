// The media device against a sound server that stops answering (SIGSTOP) under
// a playing track, as a window would drive it: 20 selections, then the
// transport buttons, each call timed; the threads of the process before, after,
// and once the server answers again (SIGCONT), with 20 more selections then
// and the time until the server holds the device's stream again.
//
// The server is a private PulseAudio with a null sink (tests/support).
//
//   build/bench/frozen_server_bench

#include "audio_fixtures.h"
#include "media_player.h"
#include "private_sound_server.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using sollumo::media::MediaPlayer;
using namespace sollumo::test;
using namespace std::chrono_literals;

namespace {

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The longest of count calls, in ms.
qint64 longest(int count, const std::function<void()>& call)
{
    qint64 worst = 0;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        call();
        worst = std::max(worst, t.elapsed());
    }
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    PrivateSoundServer::pointClientsHere();
    QCoreApplication app(argc, argv);
    if (const QString why = PrivateSoundServer::unavailableReason(); !why.isEmpty()) {
        std::printf("no sound server: %s\n", qPrintable(why));
        return 1;
    }
    const std::string track = AudioFixtures::shared().make(AudioKind::OggVorbis, 60000);
    PrivateSoundServer server;
    if (!server.start()) {
        std::printf("the sound server did not start\n");
        return 1;
    }
    MediaPlayer player;
    player.setFileName(track);
    const auto select = [&] {
        try {
            player.Open();
            player.Play();
        } catch (const std::exception& e) {
            std::printf("selection failed: %s\n", e.what());
        }
    };
    const auto playThroughServer = [&] {
        server.thaw();
        select();
        waitFor([&] { return server.streams() >= 1 && player.Position() > 500; }, 5s);
    };
    playThroughServer();
    const int before = threadCount();

    // Each button on a device that plays into the server when it freezes.
    struct Button {
        const char* name;
        std::function<void()> before;
        std::function<void()> press;
    };
    const Button buttons[] = {
        {"Pause", [] {}, [&] { player.Pause(); }},
        {"Pause (resume)", [&] { player.Pause(); }, [&] { player.Pause(); }},
        {"Stop", [] {}, [&] { player.Stop(); }},
        {"Play after Stop", [&] { player.Stop(); }, [&] { player.Play(); }},
        {"selection", [] {}, select},
    };
    std::printf("frozen server (SIGSTOP), one call on a device playing into it:\n");
    for (const Button& b : buttons) {
        playThroughServer();
        b.before();
        server.freeze();
        std::printf("  %-20s %5lld ms\n", b.name, (long long)longest(1, b.press));
    }
    {
        playThroughServer();
        auto closing = std::make_unique<MediaPlayer>();
        closing->setFileName(track);
        closing->Open();
        closing->Play();
        waitFor([&] { return closing->Position() > 500; }, 5s);
        server.freeze();
        std::printf("  %-20s %5lld ms\n", "closing a device", (long long)longest(1, [&] { closing.reset(); }));
    }

    playThroughServer();
    const int playing = threadCount();
    server.freeze();
    const qint64 first = longest(1, select);
    const int afterFirst = threadCount();
    const qint64 selections = longest(19, select);
    const int afterSelections = threadCount();

    server.thaw();
    QElapsedTimer sinceThaw;
    sinceThaw.start();
    const qint64 firstAfterThaw = longest(1, select);
    const bool sounds = waitFor([&] { return server.streams() == 1; }, 10s);
    const qint64 toSound = sinceThaw.elapsed();
    const qint64 thawedSelections = longest(20, select);
    waitFor([&] { return false; }, 1s); // what the thaw released settles
    const int afterThaw = threadCount();

    std::printf("20 selections on the frozen server: first %lld ms, longest of the other 19 %lld ms\n",
                (long long)first, (long long)selections);
    std::printf("threads: at start %d, playing before the freeze %d, after the first selection %d, after 20 %d\n",
                before, playing, afterFirst, afterSelections);
    std::printf("after SIGCONT: first selection %lld ms, the server's stream back %s after %lld ms,\n"
                "  20 selections longest %lld ms, threads %d\n",
                (long long)firstAfterThaw, sounds ? "" : "NOT", (long long)toSound, (long long)thawedSelections,
                afterThaw);
    return 0;
}
