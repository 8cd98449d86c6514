#include "position_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <algorithm>
#include <cstdint>

namespace sollumo {

namespace {

// What assistive technology reads of the bar: QProgressBar's own interface
// reads value(), which only changes when a change is announced; this one
// reads the position itself.
class PositionBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PositionBarAccessible(PositionBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text which) const override
    {
        return which == QAccessible::Value ? bar()->text() : QAccessibleWidget::text(which);
    }

    QVariant currentValue() const override { return bar()->Position(); }
    // Seeks there; the value read stays the position until the device moves.
    void setCurrentValue(const QVariant& value) override { bar()->requestSeek(value.toInt()); }
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return PositionBar::kStepMs; }

private:
    PositionBar* bar() const { return static_cast<PositionBar*>(widget()); }
};

QAccessibleInterface* accessibleBar(const QString& className, QObject* object)
{
    if (className != QLatin1String(PositionBar::staticMetaObject.className()))
        return nullptr;
    auto* bar = qobject_cast<PositionBar*>(object);
    return bar ? new PositionBarAccessible(bar) : nullptr;
}

} // namespace

PositionBar::PositionBar(QWidget* parent) : QProgressBar(parent)
{
    static const bool accessible = (QAccessible::installFactory(accessibleBar), true);
    Q_UNUSED(accessible);
    setTextVisible(false);
    setFocusPolicy(Qt::TabFocus);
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
    if (dragging_) {
        heldPosition_ = position;
        return;
    }
    showPosition(position);
}

void PositionBar::showPosition(int position)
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

void PositionBar::announcePosition()
{
    if (value() != position_)
        announce();
}

// QProgressBar::setValue is what tells assistive technology of the change.
void PositionBar::announce()
{
    settled_.stop();
    sinceAnnounced_.start();
    setValue(position_);
}

// As QProgressBar words it: %m the span, %v the value, %p the percentage.
QString PositionBar::text() const
{
    if (minimum() == 0 && maximum() == 0)
        return {}; // a busy indicator has no text
    const std::int64_t span = std::int64_t(maximum()) - minimum();
    QLocale numbers = locale();
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    const int percent = span == 0 ? 100 : int((std::int64_t(position_) - minimum()) * 100 / span);
    QString result = format();
    result.replace(QLatin1String("%m"), numbers.toString(span));
    result.replace(QLatin1String("%v"), numbers.toString(position_));
    result.replace(QLatin1String("%p"), numbers.toString(percent));
    return result;
}

// The styles draw the filled part as the position's share of the track,
// rounded down to whole pixels; some draw the start of the fill (a sliver at
// the rounded end) as soon as the bar is not empty, so empty counts apart.
int PositionBar::drawnTrackLength() const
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
    return int((std::int64_t(position) - minimum()) * drawnTrackLength() / span);
}

std::optional<int> PositionBar::nextPixelAt(int position) const
{
    const std::int64_t span = std::int64_t(maximum()) - minimum();
    const std::int64_t track = drawnTrackLength();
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

void PositionBar::setTrackLength(int lengthMs)
{
    trackLength_ = std::max(lengthMs, 0);
    if (trackLength_ == 0 && dragging_) {
        dragging_ = false;
        showPosition(heldPosition_);
    }
}

int PositionBar::positionAt(int x) const
{
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const QRect track = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    const std::int64_t span = std::int64_t(maximum()) - minimum();
    const std::int64_t pixels = std::max(track.width(), 1);
    const std::int64_t pixel = std::clamp<std::int64_t>(x - track.left(), 0, pixels - 1);
    const std::int64_t at = minimum() + (2 * pixel + 1) * span / (2 * pixels);
    return int(std::clamp<std::int64_t>(at, 0, trackLength_));
}

void PositionBar::requestSeek(int positionMs)
{
    if (trackLength_ > 0)
        Q_EMIT seekRequested(std::clamp(positionMs, 0, trackLength_));
}

void PositionBar::dragTo(int position)
{
    showPosition(position);
    Q_EMIT dragMoved(position);
}

void PositionBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || trackLength_ <= 0) {
        QProgressBar::mousePressEvent(event);
        return;
    }
    event->accept();
    heldPosition_ = position_;
    dragging_ = true;
    dragTo(positionAt(event->position().toPoint().x()));
}

void PositionBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_) {
        QProgressBar::mouseMoveEvent(event);
        return;
    }
    event->accept();
    dragTo(positionAt(event->position().toPoint().x()));
}

// The bar shows what it was given meanwhile, then asks for the seek, whose
// handler shows where the device stands.
void PositionBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QProgressBar::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const int target = positionAt(event->position().toPoint().x());
    dragging_ = false;
    showPosition(heldPosition_);
    requestSeek(target);
}

void PositionBar::keyPressEvent(QKeyEvent* event)
{
    if (trackLength_ <= 0 || dragging_ || event->modifiers() & ~Qt::KeypadModifier) {
        QProgressBar::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        Q_EMIT stepRequested(-kStepMs);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        Q_EMIT stepRequested(kStepMs);
        break;
    case Qt::Key_PageDown:
        Q_EMIT stepRequested(-kPageStepMs);
        break;
    case Qt::Key_PageUp:
        Q_EMIT stepRequested(kPageStepMs);
        break;
    case Qt::Key_Home:
        requestSeek(0);
        break;
    case Qt::Key_End:
        requestSeek(trackLength_);
        break;
    default:
        QProgressBar::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace sollumo
