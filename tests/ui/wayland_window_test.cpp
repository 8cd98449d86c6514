// The player natively on Wayland, under a private headless weston at output
// scale 1 and 2, with no X server in its environment and no platform chosen
// for it, so Qt's own choice must be Wayland.
//
// weston's headless back end has no input devices and no way to send a
// close request to a client, so the two halves split the work:
// - the window probe (window_probe.cpp: the real start-up and window, with a
//   watcher in the process) reports what it sees, plays the first track with
//   the Down key delivered to the tree, closes through the platform window as
//   a close request does, and must exit with code 0;
// - the real executable must connect as a Wayland client and its themed
//   window must appear in the compositor's own screenshot at its fixed size,
//   which is in device-independent pixels. A screenshot per scale is left in
//   the build folder.

#include "audio_fixtures.h"
#include "weston_server.h"
#include "window_fixture.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

using sollumo::test::AudioFixtures;
using sollumo::test::AudioKind;
using sollumo::test::WestonServer;
using sollumo::test::WorkDir;

std::map<QString, QString> parseReports(const QString& output)
{
    std::map<QString, QString> reports;
    static const QRegularExpression line(QStringLiteral("^([a-z-]+)\\[(.*)\\]$"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const auto match = it.next();
        reports[match.captured(1)] = match.captured(2);
    }
    return reports;
}

// The bounding box of the theme's lilac in a screenshot.
QRect lilacBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qBlue(p) >= qGreen(p) + 10 && qRed(p) >= qGreen(p) + 5)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

class WaylandWindow : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!WestonServer::available())
            GTEST_SKIP() << "weston is not installed (scripts/packages/test.txt lists it)";
        track = audio.make(AudioKind::Wav, 5000);
        ASSERT_FALSE(track.empty());
        dir.prepareResource(QByteArray::fromStdString(track + "\r\n"));
        weston = std::make_unique<WestonServer>(GetParam());
    }

    void start(QProcess& program, const char* executable, QProcess::ProcessChannelMode channels)
    {
        program.setProcessEnvironment(weston->clientEnvironment());
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(channels);
        program.start(QString::fromLocal8Bit(executable), {});
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    AudioFixtures audio;
    std::string track;
    WorkDir dir;
    std::unique_ptr<WestonServer> weston;
};

TEST_P(WaylandWindow, ProbeSeesThemeAndPicturesPlaysWithTheKeyboardAndClosesWithZero)
{
    QProcess probe;
    start(probe, SOLLUMO_WINDOW_PROBE, QProcess::SeparateChannels);
    ASSERT_TRUE(probe.waitForFinished(60000)) << "the probe did not end";
    const QString output = QString::fromUtf8(probe.readAllStandardError());
    auto reports = parseReports(output);
    const int scale = GetParam();

    EXPECT_EQ(reports["platform"], QStringLiteral("wayland")) << output.toStdString();
    EXPECT_EQ(reports["desktop-file"], QStringLiteral("org.sollumo.sollumo"));
    EXPECT_EQ(reports["theme"], QStringLiteral("Amethyst Kamri"));
    EXPECT_EQ(reports["size"], QStringLiteral("270x385"));
    EXPECT_EQ(reports["pixel-ratio"], QString::number(scale));
    EXPECT_EQ(reports["glyphs"], QStringLiteral("5"));
    EXPECT_EQ(reports["grab"], QStringLiteral("%1x%2").arg(270 * scale).arg(385 * scale));
    EXPECT_GT(reports["lilac"].toDouble(), 0.2);
    EXPECT_EQ(reports["playing"], QString::fromStdString(track)) << output.toStdString();
    EXPECT_EQ(reports.count("closing"), 1u);
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
}

TEST_P(WaylandWindow, PlayerConnectsNativelyAndItsThemedWindowAppears)
{
    QProcess player;
    start(player, SOLLUMO_EXECUTABLE, QProcess::ForwardedChannels);
    const int scale = GetParam();

    // weston offers no server-side decorations, so Qt draws its own around
    // the window in the theme's colours: a 3-pixel frame and a 30-pixel
    // title bar, device-independent like the window itself. The lilac box
    // is window and frame together.
    const QSize framed((270 + 3 + 3) * scale, (385 + 30 + 3) * scale);
    QImage shot;
    QRect box;
    const bool shown = QTest::qWaitFor(
        [&] {
            shot = weston->screenshot();
            box = lilacBox(shot);
            return box.size() == framed;
        },
        20000);
    EXPECT_TRUE(shown) << "lilac box " << box.width() << "x" << box.height() << ", expected " << framed.width()
                       << "x" << framed.height() << "\n" << weston->log().toStdString();
    EXPECT_EQ(shot.size(), QSize(1024 * scale, 768 * scale));
    shot.save(QStringLiteral(SCREENSHOT_FOLDER "/sollumo-wayland-window@%1x.png").arg(scale));

    QFile maps(QStringLiteral("/proc/%1/maps").arg(player.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6WaylandClient")) << "not a Wayland client";
    EXPECT_FALSE(mapped.contains("libQt6XcbQpa"));
    EXPECT_EQ(player.state(), QProcess::Running);

    player.kill();
    player.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Scale, WaylandWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& param) { return "x" + std::to_string(param.param); });

} // namespace
