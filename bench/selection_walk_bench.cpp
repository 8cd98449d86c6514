// Walking down a long playlist in the real window, one track per key press.
// Every selection opens the track, plays it and rewrites the whole playlist
// file, so this shows what a user holding the Down key costs: time per
// selection, and whether memory, descriptors or threads pile up.
//
// In a temporary working folder (made current) it prepares Resource/ with the
// five button pictures and a playlist of `nodes` lines naming 20 short real
// tracks (10 MP3, 10 FLAC, 2 seconds or a little more, alternating), shows the
// window, clicks the first node, then presses Down `presses` times on the tree,
// processing events between presses. Prints:
//   failures    - reports that reached the guard (expected 0), the first few
//   selection   - median / p90 of the keyClick call: the press, the selection,
//                 Open + Play and the playlist rewrite (all synchronous)
//   key         - from the press to the selection change
//   open latency - per format, from the selection change to Mode() ==
//                 Playing (closing the previous track, Open, Play); and the
//                 part of it after the previous track was closed. Warm: from
//                 the second round of the 20 tracks on
//   after       - from the device playing to the end of the press (mostly
//                 the rewrite of the playlist file)
//   rss         - VmRSS after press 100 and after the last, and the growth;
//                 the same for open descriptors and threads
//
// Usage: selection_walk_bench [presses [nodes]]   (default: 1000 10000)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (e.g. xcb under
// xvfb-run).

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
#include <fstream>
#include <string>
#include <vector>

using sollumo::media::Mode;
using namespace sollumo::test;

namespace {

// A field of /proc/self/status in its own unit (kB for VmRSS), -1 if absent.
long statusField(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == name + ':') {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

long openDescriptors()
{
    return long(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

struct Snapshot {
    long rssKiB = statusField("VmRSS");
    long fds = openDescriptors();
    long threads = statusField("Threads");
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

double ms(qint64 ns) { return double(ns) / 1e6; }

void copyPictures(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList({"*.bmp"}, QDir::Files))
        QFile::copy(from + '/' + name, to + '/' + name);
}

// Counts every failure that reaches the guard and keeps the first few texts.
struct FailureCount {
    long count = 0;
    std::vector<std::string> first;
};

void printStats(const char* what, const std::vector<double>& v)
{
    std::printf("  %-34s median %7.2f ms  p90 %7.2f ms  max %7.2f ms  (n=%zu)\n", what, percentile(v, 0.5),
                percentile(v, 0.9), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()), v.size());
}

} // namespace

int main(int argc, char** argv)
{
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int nodes = argc > 2 ? std::max(presses + 1, std::atoi(argv[2])) : std::max(presses + 1, 10000);
    constexpr int kSnapshotAt = 100;

    const OffscreenApplication app("selection_walk_bench");

    FailureCount failures;
    sollumo::setExceptionSink([&failures](std::exception_ptr e) {
        ++failures.count;
        std::string text;
        try {
            std::rethrow_exception(e);
        } catch (const sollumo::Exception& ex) {
            text = std::string(ex.className()) + ": " + ex.displayMessage().toStdString();
        } catch (const std::exception& ex) {
            text = ex.what();
        } catch (...) {
            text = "unknown";
        }
        if (failures.first.size() < 5)
            failures.first.push_back(text);
    });

    // Twenty different short tracks, MP3 and FLAC alternating.
    AudioFixtures audio;
    std::vector<std::string> tracks;
    std::vector<bool> isMp3;
    for (int i = 0; i < 10; ++i) {
        for (AudioKind kind : {AudioKind::Mp3Cbr, AudioKind::Flac}) {
            const std::string path = audio.make(kind, 2000 + 100 * i);
            if (path.empty()) {
                std::fprintf(stderr, "cannot make the %s fixture\n", kind == AudioKind::Flac ? "FLAC" : "MP3");
                return 2;
            }
            tracks.push_back(path);
            isMp3.push_back(kind == AudioKind::Mp3Cbr);
        }
    }

    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    copyPictures(QStringLiteral(SOLLUMO_SOURCE_DIR "/Resource/graphics/button"), "Resource/graphics/button");
    QDir().mkpath("Resource/Playlist");
    {
        QFile f("Resource/Playlist/Playlist.txt");
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the playlist\n");
            return 2;
        }
        for (int i = 0; i < nodes; ++i)
            f.write(QByteArray::fromStdString(tracks[size_t(i) % tracks.size()]) + "\r\n");
    }

    {
        TForm1 form;
        form.show();
        form.activateWindow();
        form.TreeView1->setFocus();
        if (!QTest::qWaitForWindowExposed(&form))
            std::fprintf(stderr, "the window did not show\n");
        QCoreApplication::processEvents();
        std::printf("platform %s, %d nodes in the tree, label \"%s\", %d presses\n",
                    qPrintable(QGuiApplication::platformName()), int(form.TreeModel->rowCount()),
                    form.Label2->text().toUtf8().constData(), presses);

        // Marks inside one press: the selection change, the device done
        // closing the previous track (inside Open) and the device playing.
        QElapsedTimer clock;
        clock.start();
        qint64 selectedAt = -1, openStarted = -1, playingAt = -1;
        // The selection mark must come before the tree's own slot, which runs
        // the whole handler: take the tree's connection off, add the mark,
        // put the tree's connection back behind it.
        QItemSelectionModel* selection = form.TreeView1->selectionModel();
        const char* changed = SIGNAL(selectionChanged(QItemSelection, QItemSelection));
        const char* slot = SLOT(selectionChanged(QItemSelection, QItemSelection));
        const bool marked = QObject::disconnect(selection, changed, form.TreeView1, slot);
        if (marked) {
            QObject::connect(selection, &QItemSelectionModel::selectionChanged, [&] {
                if (selectedAt < 0)
                    selectedAt = clock.nsecsElapsed();
            });
            QObject::connect(selection, changed, form.TreeView1, slot);
        } else {
            std::fprintf(stderr, "no selection mark: the tree's connection was not found\n");
        }
        QObject::connect(form.MediaPlayer1, &sollumo::media::MediaPlayer::modeChanged, [&](Mode mode) {
            if (mode == Mode::NotReady && openStarted < 0)
                openStarted = clock.nsecsElapsed();
            if (mode == Mode::Playing)
                playingAt = clock.nsecsElapsed();
        });

        const QModelIndex first = form.TreeModel->index(0, 0);
        form.TreeView1->scrollTo(first);
        const qint64 clickStart = clock.nsecsElapsed();
        QTest::mouseClick(form.TreeView1->viewport(), Qt::LeftButton, {},
                          form.TreeView1->visualRect(first).center());
        const qint64 clickEnd = clock.nsecsElapsed();
        std::printf("first click (cold): %.1f ms, playing %s\n", ms(clickEnd - clickStart),
                    form.MediaPlayer1->Mode() == Mode::Playing ? "yes" : "NO");
        QCoreApplication::processEvents();

        std::vector<double> perSelection, keyToSelection, latencyMp3, latencyFlac, openMp3, openFlac, after;
        long notPlaying = 0, wrongRow = 0, noOpen = 0;
        Snapshot at100, atEnd;
        for (int i = 1; i <= presses; ++i) {
            selectedAt = openStarted = playingAt = -1;
            const qint64 start = clock.nsecsElapsed();
            QTest::keyClick(form.TreeView1, Qt::Key_Down);
            const qint64 end = clock.nsecsElapsed();
            if (form.MediaPlayer1->Mode() != Mode::Playing)
                ++notPlaying;
            if (form.TreeView1->currentIndex().row() != i)
                ++wrongRow;
            perSelection.push_back(ms(end - start));
            if (openStarted >= 0 && playingAt >= openStarted) {
                const bool mp3 = isMp3[size_t(i) % tracks.size()];
                after.push_back(ms(end - playingAt));
                if (selectedAt >= 0)
                    keyToSelection.push_back(ms(selectedAt - start));
                // Warm: each track and decoder seen once before.
                if (selectedAt >= 0 && size_t(i) > tracks.size()) {
                    (mp3 ? latencyMp3 : latencyFlac).push_back(ms(playingAt - selectedAt));
                    (mp3 ? openMp3 : openFlac).push_back(ms(playingAt - openStarted));
                }
            } else {
                ++noOpen;
            }
            QCoreApplication::processEvents();
            if (i == kSnapshotAt)
                at100 = Snapshot();
        }
        QCoreApplication::processEvents();
        atEnd = Snapshot();

        std::printf("failures %ld, not playing after a press %ld, wrong row %ld, presses without open+play %ld\n",
                    failures.count, notPlaying, wrongRow, noOpen);
        for (const std::string& text : failures.first)
            std::printf("  failure: %s\n", text.c_str());
        std::printf("per press (times in wall clock):\n");
        printStats("selection (keyClick call)", perSelection);
        printStats("key to selection change", keyToSelection);
        printStats("selection to playing, MP3 (warm)", latencyMp3);
        printStats("selection to playing, FLAC (warm)", latencyFlac);
        printStats("  after the close, MP3", openMp3);
        printStats("  after the close, FLAC", openFlac);
        printStats("playing to end of press", after);
        if (presses >= kSnapshotAt) {
            std::printf("after press %d: rss %ld KiB, fds %ld, threads %ld\n", kSnapshotAt, at100.rssKiB, at100.fds,
                        at100.threads);
            std::printf("after press %d: rss %ld KiB, fds %ld, threads %ld\n", presses, atEnd.rssKiB, atEnd.fds,
                        atEnd.threads);
            std::printf("growth %d..%d: rss %+ld KiB (%+.2f MB), fds %+ld, threads %+ld\n", kSnapshotAt, presses,
                        atEnd.rssKiB - at100.rssKiB, double(atEnd.rssKiB - at100.rssKiB) / 1024.0,
                        atEnd.fds - at100.fds, atEnd.threads - at100.threads);
        }
        std::printf("playlist file now %lld bytes\n",
                    static_cast<long long>(QFile("Resource/Playlist/Playlist.txt").size()));
    }
    QDir::setCurrent(previous);
    return failures.count == 0 ? 0 : 1;
}
