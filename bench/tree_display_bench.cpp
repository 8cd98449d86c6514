// How fast the window shows a large playlist, and whether it stays
// responsive afterwards. For each size it prepares a working folder with the
// button pictures and a playlist of that many tracks, then measures:
//   load   - reading the playlist file into the tree behind the shown window
//            (what the creation sequence does, with the model reset around it)
//   view   - from the end of that until the tree's first paint
//   shown  - load + view: from reading the file to the first paint
//   end    - the End key: scroll to the last node and repaint
//   keys   - the slowest of 200 Down/Up key presses with their repaints
//   rss    - resident memory after all that
// Usage: tree_display_bench [count ...]   (default: 100000 1000000)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (e.g. xcb under Xvfb).

#include "form1.h"
#include "playlist_file.h"

#include "offscreen_application.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {

class FirstPaint : public QObject {
public:
    bool painted = false;
    qint64 at = 0;
    QElapsedTimer* clock = nullptr;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            at = clock->nsecsElapsed();
        }
        return false;
    }
};

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

void copyPictures(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList({"*.bmp"}, QDir::Files))
        QFile::copy(from + '/' + name, to + '/' + name);
}

double ms(qint64 ns) { return double(ns) / 1e6; }

// CPU time of the process: on a busy machine wall time mostly measures the
// other processes; both are reported.
qint64 cpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void measure(long count, const QString& pictures)
{
    QTemporaryDir dir;
    copyPictures(pictures, dir.path() + "/Resource/graphics/button");
    QDir().mkpath(dir.path() + "/Resource/Playlist");
    {
        std::FILE* f = std::fopen(QFile::encodeName(dir.path() + "/Resource/Playlist/Playlist.txt").constData(), "wb");
        for (long i = 0; i < count; ++i)
            std::fprintf(f, "/home/listener/Music/Album %04ld/Track %07ld.mp3\r\n", i / 12, i);
        std::fclose(f);
    }
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());

    // The window first with an empty playlist, shown and idle; then the read
    // of the file as the creation sequence does it, and the repaint.
    const QByteArray playlist = [] {
        QFile f("Resource/Playlist/Playlist.txt");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QFile::resize("Resource/Playlist/Playlist.txt", 0);
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::fprintf(stderr, "the window did not show\n");
    QCoreApplication::processEvents();
    {
        QFile f("Resource/Playlist/Playlist.txt");
        f.open(QIODevice::WriteOnly);
        f.write(playlist);
    }

    QElapsedTimer clock;
    FirstPaint paint;
    paint.clock = &clock;
    form.TreeView1->viewport()->installEventFilter(&paint);
    const qint64 cpu0 = cpuNs();
    clock.start();
    {
        sollumo::ui::PlaylistModel::ResetScope reset(*form.TreeModel);
        form.Playlist->load(form.TreeModel->tree());
    }
    const qint64 loaded = clock.nsecsElapsed();
    const qint64 cpuLoaded = cpuNs() - cpu0;
    while (!paint.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 shown = paint.at;
    const qint64 cpuShown = cpuNs() - cpu0;
    sollumo::ui::setCaption(form.Label2, QStringLiteral("Количество треков: ") +
                                             QString::number(form.TreeModel->tree().count()));

    auto timed = [&](auto action) {
        QElapsedTimer t;
        t.start();
        action();
        form.TreeView1->viewport()->repaint();
        QCoreApplication::processEvents();
        return t.nsecsElapsed();
    };
    form.TreeView1->setFocus();
    const qint64 end = timed([&] { QTest::keyClick(form.TreeView1, Qt::Key_End); });
    qint64 worstKey = 0;
    for (int i = 0; i < 200; ++i)
        worstKey = std::max(worstKey, timed([&] { QTest::keyClick(form.TreeView1, i % 2 ? Qt::Key_Up : Qt::Key_Down); }));

    std::printf("%8ld nodes: wall load %7.1f + view %6.1f = shown %7.1f ms (cpu %7.1f + %6.1f = %7.1f ms), "
                "End %5.1f ms, worst key %5.1f ms, rss %ld KiB, label \"%s\"\n",
                count, ms(loaded), ms(shown - loaded), ms(shown), ms(cpuLoaded), ms(cpuShown - cpuLoaded),
                ms(cpuShown), ms(end), ms(worstKey), residentKiB(),
                form.Label2->text().toUtf8().constData());
    QDir::setCurrent(previous);
}

} // namespace

int main(int argc, char** argv)
{
    const OffscreenApplication app("tree_display_bench");
    const QString pictures = QStringLiteral(SOLLUMO_SOURCE_DIR "/Resource/graphics/button");
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            measure(std::atol(argv[i]), pictures);
    } else {
        measure(100000, pictures);
        measure(1000000, pictures);
    }
    return 0;
}
