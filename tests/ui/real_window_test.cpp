// The real player under a private X server: its window appears, the theme
// paints it, and closing it the way a window manager does ends the program
// with exit code 0. A screenshot is left in the build folder.

#include "window_fixture.h"
#include "xvfb_server.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Xlib last: its macros (None, Bool, Status) clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using sollumo::test::WorkDir;
using sollumo::test::XvfbServer;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// The player, started in a working folder with three tracks listed.
class RealWindow : public ::testing::Test {
protected:
    virtual QByteArray playlist() { return "/music/one.ogg\r\n/music/two.ogg\r\n\t/music/two/three.ogg\r\n"; }

    void SetUp() override
    {
        dir.prepareResource(playlist());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM"); // the tests' offscreen platform is not the player's
        // Run from a Wayland session, Qt would pick Wayland: this is the X11 path.
        env.remove("WAYLAND_DISPLAY");
        env.remove("XDG_SESSION_TYPE");
        env.insert("DISPLAY", xvfb.display());
        player.setProcessEnvironment(env);
        player.setWorkingDirectory(dir.path());
        player.setProcessChannelMode(QProcess::ForwardedChannels);
        player.start(QStringLiteral(SOLLUMO_EXECUTABLE), {});
        ASSERT_TRUE(player.waitForStarted(10000));
        x.reset(XOpenDisplay(xvfb.display().toLatin1().constData()));
        ASSERT_TRUE(x);
    }

    void TearDown() override
    {
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(5000);
        }
    }

    // The viewable top-level window captioned "Sollumo", or 0.
    Window findWindow()
    {
        QProcess search;
        QProcessEnvironment env;
        env.insert("DISPLAY", xvfb.display());
        search.setProcessEnvironment(env);
        search.start("xdotool", {"search", "--onlyvisible", "--name", "^Sollumo$"});
        search.waitForFinished(5000);
        return Window(search.readAllStandardOutput().trimmed().split('\n').first().toULong());
    }

    Window waitForWindow()
    {
        Window w = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (w = findWindow()) != 0; }, 20000)) << "no window appeared";
        return w;
    }

    QImage capture(Window w)
    {
        XWindowAttributes a {};
        XGetWindowAttributes(x.get(), w, &a);
        XImage* image = XGetImage(x.get(), w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!image)
            return {};
        QImage out(a.width, a.height, QImage::Format_RGB32);
        for (int yy = 0; yy < a.height; ++yy)
            for (int xx = 0; xx < a.width; ++xx)
                out.setPixel(xx, yy, QRgb(XGetPixel(image, xx, yy) | 0xFF000000u));
        XDestroyImage(image);
        return out;
    }

    bool mapped(const char* library) const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(player.processId()));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
    }

    WorkDir dir;
    XvfbServer xvfb;
    QProcess player;
    DisplayHandle x;
};

TEST_F(RealWindow, AppearsThemed)
{
    const Window w = waitForWindow();
    ASSERT_NE(w, 0u);
    XWindowAttributes a {};
    XGetWindowAttributes(x.get(), w, &a);
    EXPECT_EQ(a.width, 270);
    EXPECT_EQ(a.height, 385);

    // Wait until the theme's lilac covers the panels (the first frames may
    // still be blank), then keep the picture.
    QImage shot;
    auto lilacShare = [](const QImage& image) {
        qint64 lilac = 0;
        for (int yy = 0; yy < image.height(); ++yy)
            for (int xx = 0; xx < image.width(); ++xx) {
                const QRgb p = image.pixel(xx, yy);
                lilac += qBlue(p) >= qGreen(p) + 10 && qRed(p) >= qGreen(p) + 5;
            }
        return double(lilac) / double(qMax(1, image.width() * image.height()));
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { shot = capture(w); return lilacShare(shot) > 0.2; }, 10000))
        << "lilac share " << lilacShare(shot);
    EXPECT_TRUE(shot.save(QStringLiteral(SCREENSHOT_PATH)));
    EXPECT_EQ(player.state(), QProcess::Running);
}

TEST_F(RealWindow, WindowManagerCloseExitsWithZero)
{
    const Window w = waitForWindow();
    ASSERT_NE(w, 0u);
    // What a window manager sends for the close button.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(x.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(x.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.get(), w, False, NoEventMask, &event);
    XFlush(x.get());

    ASSERT_TRUE(player.waitForFinished(15000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);
}

// The player with one real track: five seconds of silence.
class RealWindowWithTrack : public RealWindow {
protected:
    QByteArray playlist() override
    {
        const int rate = 8000, seconds = 5, bytes = rate * 2 * seconds;
        QByteArray wav;
        auto put = [&](quint32 value, int size) {
            for (int i = 0; i < size; ++i)
                wav.append(char((value >> (8 * i)) & 0xFF));
        };
        wav.append("RIFF"); put(36 + bytes, 4); wav.append("WAVEfmt ");
        put(16, 4); put(1, 2); put(1, 2); put(rate, 4); put(rate * 2, 4); put(2, 2); put(16, 2);
        wav.append("data"); put(bytes, 4); wav.append(QByteArray(bytes, '\0'));
        QFile track(dir.file(QStringLiteral("silence.wav")));
        EXPECT_TRUE(track.open(QIODevice::WriteOnly) && track.write(wav) == wav.size());
        return dir.file(QStringLiteral("silence.wav")).toUtf8() + "\r\n";
    }
};

// The playbin, and GStreamer's set-up with it, waits for the first Open: the
// playbin's plugin is loaded only then. The playlist is written only once
// Open and Play succeeded.
TEST_F(RealWindowWithTrack, FirstSelectionSetsUpGStreamerAndPlays)
{
    const Window w = waitForWindow();
    ASSERT_NE(w, 0u);
    const QString playlistFile = dir.file(QStringLiteral("Resource/Playlist/Playlist.txt"));
    const QDateTime written = QFileInfo(playlistFile).lastModified();
    EXPECT_FALSE(mapped("libgstplayback.so"));

    QProcess key;
    QProcessEnvironment env;
    env.insert("DISPLAY", xvfb.display());
    key.setProcessEnvironment(env);
    key.start("xdotool", {"windowfocus", "--sync", QString::number(w), "key", "Down"});
    ASSERT_TRUE(key.waitForFinished(5000));

    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(playlistFile).lastModified() != written; }, 10000))
        << "the track did not start";
    EXPECT_TRUE(mapped("libgstplayback.so"));
    EXPECT_EQ(player.state(), QProcess::Running);
}

} // namespace
