#include "application_icon.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QTimer>

#include <chrono>

static void initApplicationIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace sollumo::app {
namespace {

// Long enough for the first frame to reach the screen before the icon's
// conversion competes with the display server for the processor.
constexpr std::chrono::milliseconds kAfterFirstPaint(50);

// Watches every event of the application until the icon is set, then goes.
class FirstPaintWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QDialog*>(watched)) {
            ensureApplicationIcon();
            retire();
        } else if (event->type() == QEvent::Paint && watched->isWidgetType()
                   && static_cast<QWidget*>(watched)->isWindow()) {
            QTimer::singleShot(kAfterFirstPaint, qApp, &ensureApplicationIcon);
            retire();
        }
        return false;
    }

private:
    void retire()
    {
        qApp->removeEventFilter(this);
        deleteLater();
    }
};

QIcon applicationIcon()
{
    initApplicationIconResources();
    QIcon icon;
    for (int size : {256, 128, 48, 32, 24, 16})
        icon.addFile(QStringLiteral(":/icons/sollumo-%1.png").arg(size), QSize(size, size));
    return icon;
}

bool iconSet()
{
    return !QApplication::windowIcon().isNull();
}

} // namespace

void ensureApplicationIcon()
{
    if (iconSet())
        return;
    QApplication::setWindowIcon(applicationIcon());
}

void setApplicationIconAfterFirstPaint()
{
    if (iconSet())
        return;
    qApp->installEventFilter(new FirstPaintWatcher(qApp));
}

} // namespace sollumo::app
