// How long a selection holds the window, with the playlist rewritten after
// each one: from the key press to the window answering again.
//
// For each playlist size it prepares, in a temporary working folder (made
// current; $TMPDIR or /tmp, so a writer on that disk competes with it),
// Resource/ with the five button pictures and a playlist of that many lines
// naming 20 short real tracks, shows the window, selects the first node and
// then presses Down `presses` times on the tree, `gap` ms apart (a user
// stepping through tracks; the events are processed meanwhile). Per press:
//   press    - the keyClick call: the key, the selection, Open + Play and
//              whatever of the rewrite runs on the window's thread
//   answered - from the press to a call queued behind it running: when the
//              window answers the next event
//   after play - from the device playing to the end of the press: the
//              handler's last step, the playlist save (with the device's
//              own work between; the press without it is Open + Play)
// Then as many deletions, each of the node a press of Down has just selected
// (a click on the delete button as soon as the window answers the press,
// while the save the selection asked for is usually still under way):
//   delete   - the click: removing the node and asking for a save
//   answered - from the click to a call queued behind it running
//   cpu      - the processor time the window's thread spent in that while
//              (with the events processed along with that call)
//   queued   - of the time to the answer, how long the thread was ready to
//              run but waited for a processor (other programs, or this
//              one's other threads, ran), from the kernel's account of the
//              thread (schedstat)
//   blocked  - of the time to the answer, how long it slept: on a lock, a
//              page fault that waited for memory or the disk, or another
//              thread (in a press: the media device opening the track); the
//              rest of it the thread ran
// median / p90 / max in ms. Closing the window at the end waits for the last
// save; that wait is printed too, with the playlist's size on disk.
//
// Usage: save_stall_bench [presses [gap_ms [nodes...]]]
//        (default: 30 200 20 100000 1000000)
// bench/save_stall.sh runs it idle and beside a large writer.

#include "audio_fixtures.h"
#include "exceptions.h"
#include "form1.h"
#include "guard.h"

#include "offscreen_application.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace sollumo::test;

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void printStats(const char* what, const std::vector<double>& v)
{
    std::printf("  %-10s median %7.1f ms  p90 %7.1f ms  max %7.1f ms  (n=%zu)\n", what, percentile(v, 0.5),
                percentile(v, 0.9), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()), v.size());
}

double ms(qint64 ns) { return double(ns) / 1e6; }

// The calling thread's processor time, and the time it was ready to run but
// waited in a processor's queue (the kernel's schedstat), in ns.
struct ThreadTimes {
    qint64 cpu = 0, queued = 0;
};
ThreadTimes threadTimes()
{
    ThreadTimes t;
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    t.cpu = qint64(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long ran = 0, queued = 0;
        if (std::fscanf(f, "%lld %lld", &ran, &queued) == 2)
            t.queued = queued;
        std::fclose(f);
    }
    return t;
}

void copyPictures(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList({"*.bmp"}, QDir::Files))
        QFile::copy(from + '/' + name, to + '/' + name);
}

// Processes events for ms milliseconds.
void idle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool run(const std::vector<std::string>& tracks, int nodes, int presses, int gap)
{
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    copyPictures(QStringLiteral(SOLLUMO_SOURCE_DIR "/Resource/graphics/button"), "Resource/graphics/button");
    QDir().mkpath("Resource/Playlist");
    {
        QFile f("Resource/Playlist/Playlist.txt");
        if (!f.open(QIODevice::WriteOnly))
            return false;
        for (int i = 0; i < nodes; ++i)
            f.write(QByteArray::fromStdString(tracks[size_t(i) % tracks.size()]) + "\r\n");
    }

    std::vector<double> press, answered, pressCpu, pressQueued, pressBlocked, afterPlay;
    std::vector<double> deletion, deletionAnswered, deletionCpu, deletionQueued, deletionBlocked;
    double closing = 0;
    {
        auto form = std::make_unique<TForm1>();
        form->show();
        form->TreeView1->setFocus();
        if (!QTest::qWaitForWindowExposed(form.get()))
            std::fprintf(stderr, "the window did not show\n");
        idle(100);
        const QModelIndex first = form->TreeModel->index(0, 0);
        QTest::mouseClick(form->TreeView1->viewport(), Qt::LeftButton, {}, form->TreeView1->visualRect(first).center());
        idle(gap);

        QElapsedTimer clock;
        clock.start();
        qint64 playingAt = -1;
        QObject::connect(form->MediaPlayer1, &sollumo::media::MediaPlayer::modeChanged, [&](sollumo::media::Mode mode) {
            if (mode == sollumo::media::Mode::Playing)
                playingAt = clock.nsecsElapsed();
        });
        // Runs action, then the events until a call queued behind it runs;
        // returns the start and end of the action and that call's time.
        // The thread's processor time until the events processed with that
        // call are done; how long, until the call, it waited for a processor
        // and slept.
        struct Times {
            qint64 start, end, answer, cpu, queued, blocked;
        };
        auto measure = [&](auto&& action) {
            const ThreadTimes before = threadTimes();
            Times t{clock.nsecsElapsed(), 0, -1, 0, 0, 0};
            action();
            t.end = clock.nsecsElapsed();
            ThreadTimes atAnswer;
            QMetaObject::invokeMethod(
                form.get(),
                [&] {
                    t.answer = clock.nsecsElapsed();
                    atAnswer = threadTimes();
                },
                Qt::QueuedConnection);
            while (t.answer < 0)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            t.cpu = threadTimes().cpu - before.cpu;
            t.queued = atAnswer.queued - before.queued;
            t.blocked = t.answer - t.start - (atAnswer.cpu - before.cpu) - t.queued;
            return t;
        };
        for (int i = 1; i <= presses && i < nodes; ++i) {
            playingAt = -1;
            const Times t = measure([&] { QTest::keyClick(form->TreeView1, Qt::Key_Down); });
            if (playingAt >= t.start)
                afterPlay.push_back(ms(t.end - playingAt));
            press.push_back(ms(t.end - t.start));
            answered.push_back(ms(t.answer - t.start));
            pressCpu.push_back(ms(t.cpu));
            pressQueued.push_back(ms(t.queued));
            pressBlocked.push_back(ms(t.blocked));
            idle(gap);
        }
        for (int i = 1; i <= presses && form->TreeModel->tree().count() > 2; ++i) {
            measure([&] { QTest::keyClick(form->TreeView1, Qt::Key_Down); });
            const Times t = measure([&] { QTest::mouseClick(form->SpeedButton6, Qt::LeftButton); });
            deletion.push_back(ms(t.end - t.start));
            deletionAnswered.push_back(ms(t.answer - t.start));
            deletionCpu.push_back(ms(t.cpu));
            deletionQueued.push_back(ms(t.queued));
            deletionBlocked.push_back(ms(t.blocked));
            idle(gap);
        }
        const qint64 closeStart = clock.nsecsElapsed();
        form->close();
        form.reset();
        closing = ms(clock.nsecsElapsed() - closeStart);
    }
    std::printf("%d nodes, %d presses %d ms apart, playlist %lld bytes\n", nodes, int(press.size()), gap,
                static_cast<long long>(QFile("Resource/Playlist/Playlist.txt").size()));
    printStats("press", press);
    printStats("answered", answered);
    printStats("cpu", pressCpu);
    printStats("queued", pressQueued);
    printStats("blocked", pressBlocked);
    printStats("after play", afterPlay);
    printStats("delete", deletion);
    printStats("answered", deletionAnswered);
    printStats("cpu", deletionCpu);
    printStats("queued", deletionQueued);
    printStats("blocked", deletionBlocked);
    std::printf("  closing the window: %.1f ms\n", closing);
    QDir::setCurrent(previous);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int gap = argc > 2 ? std::max(0, std::atoi(argv[2])) : 200;
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i)
        sizes.push_back(std::max(2, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {20, 100000, 1000000};

    const OffscreenApplication app("save_stall_bench");
    long failures = 0;
    sollumo::setExceptionSink([&failures](std::exception_ptr) { ++failures; });

    AudioFixtures audio;
    std::vector<std::string> tracks;
    for (int i = 0; i < 10; ++i) {
        for (AudioKind kind : {AudioKind::Mp3Cbr, AudioKind::Flac}) {
            const std::string path = audio.make(kind, 2000 + 100 * i);
            if (path.empty()) {
                std::fprintf(stderr, "cannot make the audio fixtures\n");
                return 2;
            }
            tracks.push_back(path);
        }
    }
    for (const int nodes : sizes) {
        if (!run(tracks, nodes, presses, gap))
            return 2;
    }
    std::printf("failures reported: %ld\n", failures);
    return failures == 0 ? 0 : 1;
}
