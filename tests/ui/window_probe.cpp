// A test build of the player: the real start-up (runProgram) and the real
// main window, on whatever platform Qt picks, plus a watcher that acts as the
// user. Once the window is on screen it writes what it sees to standard
// error, presses Down in the playlist tree (the first track is selected and
// plays), waits for playback and then asks the platform window to close, the
// way a compositor's or window manager's close request arrives. The test
// reads the report and the exit code.
//
// Reports, one per line: platform[] desktop-file[] theme[] size[WxH]
// pixel-ratio[] glyphs[N] grab[WxH] lilac[share] playing[file] closing[]

#include "form1.h"
#include "startup.h"
#include "style_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

void report(const char* what, const QString& text)
{
    std::fprintf(stderr, "%s[%s]\n", what, text.toUtf8().constData());
    std::fflush(stderr);
}

double lilacShare(const QImage& image)
{
    qint64 lilac = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            lilac += qBlue(p) >= qGreen(p) + 10 && qRed(p) >= qGreen(p) + 5;
        }
    return double(lilac) / double(qMax(1, image.width() * image.height()));
}

void describe(TForm1& form)
{
    report("platform", QGuiApplication::platformName());
    report("desktop-file", QGuiApplication::desktopFileName());
    report("theme", sollumo::StyleManager::instance().ActiveStyleName());
    report("size", QStringLiteral("%1x%2").arg(form.width()).arg(form.height()));
    report("pixel-ratio", QString::number(form.devicePixelRatioF()));
    int glyphs = 0;
    for (const auto* button : {form.SpeedButton1, form.SpeedButton2, form.SpeedButton3, form.SpeedButton6,
                               form.SpeedButton7})
        glyphs += !button->glyph().isNull();
    report("glyphs", QString::number(glyphs));
    const QImage shot = form.grab().toImage();
    report("grab", QStringLiteral("%1x%2").arg(shot.width()).arg(shot.height()));
    report("lilac", QString::number(lilacShare(shot), 'f', 2));
}

void watch()
{
    enum class Step { WaitForWindow, WaitForPlayback, Done };
    auto* poll = new QTimer(qApp);
    // The lambda keeps its own state, so it goes with the timer at exit.
    QObject::connect(poll, &QTimer::timeout, qApp, [step = Step::WaitForWindow, clock = QElapsedTimer()]() mutable {
        TForm1* form = Form1;
        if (!form || !form->windowHandle() || !form->windowHandle()->isExposed())
            return;
        if (step == Step::WaitForWindow) {
            describe(*form);
            form->activateWindow();
            form->TreeView1->setFocus();
            QTest::keyClick(form->TreeView1, Qt::Key_Down);
            clock.start();
            step = Step::WaitForPlayback;
        } else if (step == Step::WaitForPlayback) {
            const bool playing = form->MediaPlayer1->Mode() == sollumo::media::Mode::Playing;
            if (!playing && clock.elapsed() < 10000)
                return;
            if (playing)
                report("playing", QString::fromStdString(form->MediaPlayer1->FileName()));
            report("closing", {});
            step = Step::Done;
            form->windowHandle()->close();
        }
    });
    poll->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watch)

int main()
{
    return sollumo::app::runProgram([] { return std::make_unique<TForm1>(); });
}
