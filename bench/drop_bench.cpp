// How long the window stands still when many files are dropped on the
// playlist tree. For each count it drops, on the shown window (offscreen):
//   files  - that many file URIs at once, as a file manager sends a selection
//   folder - one folder holding that many tracks in albums of 100 (100,000
//            tracks: 1,000 folders), with a picture and a text file in each
// and reports, wall clock and CPU time of the process:
//   enter  - the drag entering the tree (reading the uri-list)
//   drop   - from the drop to the tracks in the tree: the walk (off the GUI
//            thread), then the insertion and the track count (on it)
//   stall  - the GUI thread's longest time away from its event loop while
//            the walk ran, and the time the insertion held it; a 1 ms
//            heartbeat timer measures both
//   paint  - from there to the tree's next paint
//   memory - resident size before the drop, after it, and the peak
// The window is frozen for enter, the longest stall, the insertion and paint.
// Usage: drop_bench [count ...]   (default: 10000 100000)

#include "form1.h"

#include "offscreen_application.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace {

qint64 cpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

double residentMiB()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void touch(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

QByteArray uriOf(const QString& path) { return QUrl::fromLocalFile(path).toEncoded(); }

struct Times {
    qint64 wall = 0;
    qint64 cpu = 0;
};

template <class F>
Times timed(F&& action)
{
    QElapsedTimer clock;
    const qint64 cpu0 = cpuNs();
    clock.start();
    action();
    return {clock.nsecsElapsed(), cpuNs() - cpu0};
}

void dropOnce(const char* what, long count, const QByteArray& list, const QString& pictures)
{
    QTemporaryDir work;
    QDir().mkpath(work.path() + "/Resource/graphics/button");
    for (const QString& name : QDir(pictures).entryList({"*.bmp"}, QDir::Files))
        QFile::copy(pictures + '/' + name, work.path() + "/Resource/graphics/button/" + name);
    QDir().mkpath(work.path() + "/Resource/Playlist");
    touch(work.path() + "/Resource/Playlist/Playlist.txt");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());

    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::fprintf(stderr, "the window did not show\n");
    QCoreApplication::processEvents();

    QWidget* viewport = form.TreeView1->viewport();
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), list);
    const QPoint at = viewport->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    const Times enter = timed([&] {
        QDragEnterEvent event(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
        QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    });
    PaintWatch paint;
    viewport->installEventFilter(&paint);
    const std::size_t before = form.TreeModel->tree().count();
    const double residentBefore = residentMiB();
    // The heartbeat keeps the loop below turning at least once a millisecond:
    // a longer gap between two turns is time the GUI thread was held.
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.start(1);
    qint64 longestStall = 0;
    qint64 insertion = 0;
    const Times drop = timed([&] {
        QElapsedTimer clock;
        clock.start();
        QDropEvent event(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
        qint64 last = clock.nsecsElapsed();
        longestStall = last;
        // The walk's result comes through the event loop.
        while (form.TreeModel->tree().count() == before) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const qint64 now = clock.nsecsElapsed();
            if (form.TreeModel->tree().count() == before)
                longestStall = std::max(longestStall, now - last);
            else
                insertion = now - last;
            last = now;
        }
    });
    heartbeat.stop();
    const double residentAfter = residentMiB();
    paint.painted = false;
    const Times painted = timed([&] {
        while (!paint.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    std::printf("%-6s %6ld: added %zu; enter %6.1f ms (cpu %6.1f), drop %7.1f ms (cpu %7.1f), "
                "longest stall while walking %5.1f ms, insertion %5.1f ms, paint %5.1f ms (cpu %5.1f); "
                "resident %.1f -> %.1f MiB, peak %.1f MiB; label \"%s\"\n",
                what, count, form.TreeModel->tree().count() - before, ms(enter.wall), ms(enter.cpu), ms(drop.wall),
                ms(drop.cpu), ms(longestStall), ms(insertion), ms(painted.wall), ms(painted.cpu), residentBefore,
                residentAfter, peakMiB(), form.Label2->text().toUtf8().constData());
    QDir::setCurrent(previous);
}

void measure(long count, const QString& pictures)
{
    QTemporaryDir music;
    QByteArray files;
    for (long i = 0; i < count; ++i) {
        const QString album = QStringLiteral("%1/Album %2").arg(music.path()).arg(i / 100);
        if (i % 100 == 0) {
            QDir().mkpath(album);
            touch(album + "/cover.jpg");
            touch(album + "/notes.txt");
        }
        const QString track = QStringLiteral("%1/Track %2.mp3").arg(album).arg(i % 100 + 1);
        touch(track);
        files += uriOf(track) + "\r\n";
    }
    dropOnce("files", count, files, pictures);
    dropOnce("folder", count, uriOf(music.path()) + "\r\n", pictures);
}

} // namespace

int main(int argc, char** argv)
{
    const OffscreenApplication app("drop_bench");
    const QString pictures = QStringLiteral(SOLLUMO_SOURCE_DIR "/Resource/graphics/button");
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            measure(std::atol(argv[i]), pictures);
    } else {
        measure(10000, pictures);
        measure(100000, pictures);
    }
    return 0;
}
