#include "position_bar.h"

#include <algorithm>
#include <cstdint>

namespace sollumo {

PositionBar::PositionBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
}

void PositionBar::setPosition(int position)
{
    position_ = std::clamp(position, minimum(), std::max(minimum(), maximum()));
    const int shown = shownValue(position_);
    if (shown != value())
        setValue(shown);
}

int PositionBar::shownValue(int position) const
{
    const std::int64_t span = std::int64_t(maximum()) - minimum();
    if (span <= kShownSteps || position >= maximum())
        return position;
    const std::int64_t step = span / kShownSteps;
    return int(minimum() + (std::int64_t(position) - minimum()) / step * step);
}

} // namespace sollumo
