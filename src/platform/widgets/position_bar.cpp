#include "position_bar.h"

#include <QStyle>
#include <QStyleOptionProgressBar>

#include <algorithm>
#include <cstdint>

namespace sollumo {

PositionBar::PositionBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    settled_.setSingleShot(true);
    settled_.setInterval(kSettleMs);
    connect(&settled_, &QTimer::timeout, this, &PositionBar::announce);
}

void PositionBar::initStyleOption(QStyleOptionProgressBar* option) const
{
    QProgressBar::initStyleOption(option);
    option->progress = position_;
}

void PositionBar::setPosition(int position)
{
    const int held = std::clamp(position, minimum(), std::max(minimum(), maximum()));
    if (held == position_)
        return;
    const bool moves = drawnLength(held) != drawnLength(position_);
    position_ = held;
    if (moves)
        update();
    announceOrWait();
}

void PositionBar::announceOrWait()
{
    if (!sinceAnnounced_.isValid() || sinceAnnounced_.elapsed() >= kAnnouncePeriodMs)
        announce();
    else
        settled_.start(); // (again): a change that follows first carries it
}

// QProgressBar::setValue is what tells assistive technology of the change.
void PositionBar::announce()
{
    settled_.stop();
    sinceAnnounced_.start();
    setValue(position_);
}

// The styles draw the filled part as the position's share of the track,
// rounded down to whole pixels; some draw the start of the fill (a sliver at
// the rounded end) as soon as the bar is not empty, so empty counts apart.
int PositionBar::trackLength() const
{
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const QRect track = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    return orientation() == Qt::Horizontal ? track.width() : track.height();
}

int PositionBar::drawnLength(int position) const
{
    const std::int64_t span = std::int64_t(maximum()) - minimum();
    if (span <= 0 || position <= minimum())
        return -1;
    return int((std::int64_t(position) - minimum()) * trackLength() / span);
}

std::optional<int> PositionBar::nextPixelAt(int position) const
{
    const std::int64_t span = std::int64_t(maximum()) - minimum();
    const std::int64_t track = trackLength();
    if (span <= 0 || track <= 0 || position >= maximum())
        return std::nullopt;
    if (position <= minimum())
        return minimum() + 1;
    const std::int64_t from = std::int64_t(position) - minimum();
    const std::int64_t nextPixel = from * track / span + 1;
    // The least offset whose share reaches the next pixel: ceil(pixel * span / track).
    const std::int64_t at = minimum() + (nextPixel * span + track - 1) / track;
    if (at > maximum())
        return std::nullopt;
    return int(at);
}

} // namespace sollumo
