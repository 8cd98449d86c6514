/*
 * The walk's busyChanged drives this dialog: a start arms showTimer_, whose timeout shows the
 * dialog and starts refreshTimer_, and the end stops both timers and hides it. Cancelling goes
 * through reject, which cancels the walk first.
 */
#include "drop_progress.h"

#include "drop_walk.h"
#include "program_title.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace sollumo::ui {

DropProgress::DropProgress(adding::DropWalk* walk, QWidget* window) : QDialog(window), walk_(walk)
{
    setObjectName(QStringLiteral("DropProgress"));
    setWindowTitle(Title());
    setWindowModality(Qt::WindowModal);

    auto* what = new QLabel(QStringLiteral("Поиск треков в папках…"));
    found_ = new QLabel;
    found_->setObjectName(QStringLiteral("Found"));
    auto* bar = new QProgressBar;
    bar->setRange(0, 0); // how much is left cannot be known
    bar->setTextVisible(false);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"));
    cancel->setObjectName(QStringLiteral("Cancel"));
    // Otherwise Enter in the dialog could press this button and cancel the walk.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &DropProgress::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    // Holds the dialog to its size hint, so it widens as the count in found_ grows.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(what);
    layout->addWidget(found_);
    layout->addWidget(bar);
    layout->addLayout(buttons);
    refresh();

    showTimer_.setSingleShot(true);
    showTimer_.setInterval(kShowAfter);
    connect(&showTimer_, &QTimer::timeout, this, [this] {
        // The label may hold an old count, and the first periodic refresh comes only 200 ms after
        // the dialog appears.
        refresh();
        show();
        refreshTimer_.start();
    });
    refreshTimer_.setInterval(kRefresh);
    connect(&refreshTimer_, &QTimer::timeout, this, &DropProgress::refresh);
    connect(walk_, &adding::DropWalk::busyChanged, this, &DropProgress::follow);
}

void DropProgress::follow(bool busy)
{
    if (busy) {
        showTimer_.start();
        return;
    }
    // Needed for short walks: one that ends after 300 ms would otherwise still bring the dialog up
    // at 500 ms.
    showTimer_.stop();
    refreshTimer_.stop();
    hide();
}

void DropProgress::refresh()
{
    found_->setText(QStringLiteral("Найдено треков: ") + QString::number(walk_->tracksFound()));
}

void DropProgress::reject()
{
    // Cancelling hides the dialog through busyChanged.
    walk_->cancel();
    QDialog::reject();
}

} // namespace sollumo::ui
