// Seeking through the real window: clicks, drags and keys on the progress
// bar, in each mode of the device, with the display following at once.

#include "audio_fixtures.h"
#include "remaining_time.h"
#include "window_harness.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <gtest/gtest.h>

using namespace sollumo;
using namespace sollumo::test;
using media::Mode;
using namespace std::chrono_literals;

namespace {

// Four minutes: the bar's fixed range reaches only the first 100 s.
constexpr int kLongMs = 240000;

class SeekWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        work.prepareResource(QByteArray::fromStdString(AudioFixtures::shared().make(AudioKind::Wav, kLongMs) + "\n"
                                                       + AudioFixtures::shared().make(AudioKind::Wav, 20300) + "\n"));
        w = std::make_unique<ShownWindow>();
        bar = w->form->ProgressBar1;
    }

    TForm1& form() { return *w->form; }
    int32_t position() { return form().MediaPlayer1->Position(); }

    // The x of a share of the bar's groove, and the milliseconds of a pixel.
    QRect groove() const
    {
        QStyleOptionProgressBar option;
        option.initFrom(bar);
        return bar->style()->subElementRect(QStyle::SE_ProgressBarContents, &option, bar);
    }
    int xAt(double share) const { return groove().left() + int(share * groove().width()); }
    double msPerPixel() const { return 100000.0 / groove().width(); }
    void clickBar(double share) { QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(xAt(share), bar->height() / 2)); }

    // The labels show the remaining time of what the device says now.
    void expectLabelsShowTheDevice()
    {
        const auto text = playback::remainingTimeText(form().MediaPlayer1->Length(), position());
        EXPECT_EQ(form().Label1->text(), text.minutes);
        EXPECT_EQ(form().Label4->text(), text.seconds);
    }

    WorkDir work;
    FailureLog log;
    std::unique_ptr<ShownWindow> w;
    PositionBar* bar = nullptr;
};

TEST_F(SeekWindow, ClickMovesThePlayingTrackToThePlaceUnderThePointer)
{
    w->click(w->node(0));
    ASSERT_TRUE(waitFor([&] { return w->playing() && bar->trackLength() == kLongMs; }, 5s));
    clickBar(0.37);
    const int32_t at = position();
    EXPECT_GE(at, 37000 - msPerPixel());
    EXPECT_LE(at, 37000 + msPerPixel() + 150);
    EXPECT_TRUE(w->playing());
    EXPECT_NEAR(bar->Position(), at, 150) << "the bar shows it at once";
    EXPECT_TRUE(waitFor([&] { return position() > at + 300; }, 3s)) << "and goes on playing";
    EXPECT_TRUE(log.failures.empty());
}

// Paused stays paused at the place, stopped stays stopped there (the display
// shows it although Timer2 is off) and Play starts there.
TEST_F(SeekWindow, PausedAndStoppedStayThereAndPlayStartsThere)
{
    w->click(w->node(0));
    ASSERT_TRUE(waitFor([&] { return position() >= 300 && bar->trackLength() > 0; }, 5s));
    w->press(form().SpeedButton2);
    ASSERT_EQ(form().MediaPlayer1->Mode(), Mode::Paused);
    clickBar(0.62);
    const int32_t paused = position();
    EXPECT_NEAR(paused, 62000, msPerPixel());
    EXPECT_EQ(form().MediaPlayer1->Mode(), Mode::Paused);
    EXPECT_EQ(bar->Position(), paused);
    expectLabelsShowTheDevice();

    w->press(form().SpeedButton3);
    ASSERT_FALSE(form().Timer2->Enabled());
    clickBar(0.21);
    const int32_t stopped = position();
    EXPECT_NEAR(stopped, 21000, msPerPixel());
    EXPECT_EQ(form().MediaPlayer1->Mode(), Mode::Stopped);
    EXPECT_FALSE(form().Timer2->Enabled()) << "a seek switches no timer";
    EXPECT_EQ(bar->Position(), stopped);
    expectLabelsShowTheDevice();

    w->press(form().SpeedButton1);
    EXPECT_TRUE(w->playing());
    EXPECT_GE(position(), stopped);
    EXPECT_LT(position(), stopped + 300);
    EXPECT_TRUE(log.failures.empty());
}

// A drag shows the pointer's place on the bar and in the labels, and seeks
// only where it is let go; past the end of a 20 s track is its end.
TEST_F(SeekWindow, DragShowsThePointersPlaceAndSeeksOnRelease)
{
    w->click(w->node(1));
    ASSERT_TRUE(waitFor([&] { return position() >= 200 && bar->trackLength() > 0; }, 5s));
    w->press(form().SpeedButton2);
    const int32_t before = position();
    const int y = bar->height() / 2;
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(xAt(0.05), y));
    QMouseEvent move(QEvent::MouseMove, QPointF(xAt(0.15), y), bar->mapToGlobal(QPointF(xAt(0.15), y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    EXPECT_NEAR(bar->Position(), 15000, msPerPixel());
    const auto shown = playback::remainingTimeText(20300, bar->Position());
    EXPECT_EQ(form().Label4->text(), shown.seconds);
    EXPECT_EQ(position(), before) << "no seek while dragging";

    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(xAt(0.9), y));
    EXPECT_EQ(position(), 20300) << "past the end of the track: its end";
    EXPECT_EQ(form().MediaPlayer1->Mode(), Mode::Paused);
    expectLabelsShowTheDevice();
    EXPECT_TRUE(log.failures.empty());
}

// The bar follows the tree in the tab order and answers a slider's keys,
// reaching past the bar's range on a long track.
TEST_F(SeekWindow, KeysOnTheBarMoveThePosition)
{
    w->click(w->node(0));
    ASSERT_TRUE(waitFor([&] { return position() >= 200 && bar->trackLength() > 0; }, 5s));
    w->press(form().SpeedButton2);
    ASSERT_TRUE(form().TreeView1->hasFocus());
    QTest::keyClick(form().TreeView1, Qt::Key_Tab);
    ASSERT_TRUE(bar->hasFocus()) << "the bar comes after the tree";

    struct KeyStep {
        Qt::Key key;
        int32_t expected;
    };
    const int32_t start = position();
    const int32_t length = form().MediaPlayer1->Length();
    for (const KeyStep& k : {KeyStep{Qt::Key_Right, start + 5000}, {Qt::Key_PageUp, start + 35000},
                             {Qt::Key_Left, start + 30000}, {Qt::Key_End, length},
                             {Qt::Key_PageDown, length - 30000}, {Qt::Key_Home, 0}, {Qt::Key_Left, 0},
                             {Qt::Key_PageDown, 0}}) {
        QTest::keyClick(bar, k.key);
        EXPECT_EQ(position(), k.expected) << k.key;
        EXPECT_EQ(form().MediaPlayer1->Mode(), Mode::Paused);
    }
    QTest::keyClick(bar, Qt::Key_Tab);
    EXPECT_TRUE(form().TreeView1->hasFocus());
    EXPECT_TRUE(log.failures.empty());
}

TEST_F(SeekWindow, WithNoTrackTheBarDoesNothing)
{
    clickBar(0.5);
    QTest::keyClick(bar, Qt::Key_End);
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_FALSE(form().MediaPlayer1->isOpen());
    EXPECT_EQ(form().Label1->text(), "00");
    EXPECT_TRUE(log.failures.empty());
}

} // namespace
