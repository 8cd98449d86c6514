#pragma once
// How a long drop goes, and the way to end it.
//
// Most drops are walked before anyone could read a progress: the dialog
// appears only once the walk has lasted kShowAfter. It is window-modal on the
// main window, which goes on painting and ticking behind it (a playing track
// plays on); it shows how many tracks the walk has found, read every
// kRefresh (the walk announces nothing itself). Escape, the "Отмена" button or
// closing the dialog cancel the walk: nothing of it is added. When the walk
// ends the dialog goes away by itself.

#include <QDialog>
#include <QTimer>

#include <chrono>

class QLabel;

namespace sollumo::adding {
class DropWalk;
}

namespace sollumo::ui {

class DropProgress : public QDialog {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kShowAfter{500};
    static constexpr std::chrono::milliseconds kRefresh{200};

    // Follows walk; a Qt child of window, modal on it.
    DropProgress(adding::DropWalk* walk, QWidget* window);

    void reject() override;

private:
    void follow(bool busy);
    void refresh();

    adding::DropWalk* walk_;
    QLabel* found_;
    QTimer showTimer_;
    QTimer refreshTimer_;
};

} // namespace sollumo::ui
