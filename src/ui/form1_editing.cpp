// Playlist editing handlers: adding a track through the file-open dialog or
// by dropping files on the tree, renaming in place, and deleting the selected
// one. Only deletion writes the playlist file.
//
// Every way a text comes into the tree turns away one the playlist file
// cannot hold (playlist_format.h), and says so: otherwise the next start
// would read it back as other lines, or other levels.

#include "form1.h"

#include "message_dialog.h"
#include "playlist_file.h"
#include "playlist_format.h"
#include "text_codec.h"

#include <QSignalBlocker>

using namespace sollumo;

namespace {
const QString kWhyNotHeld =
    QStringLiteral("Файл плейлиста не может хранить имя с переводом строки или с пробелом либо табуляцией в начале.");
}

void TForm1::SpeedButton7Click()
{
    if (!OpenDialog1->Execute()) {
        showMessage(QStringLiteral("Извините но штото пошло не так"));
        return;
    }
    const text::ProgramText chosen = text::programTextFromFileSystem(OpenDialog1->chosenPath());
    if (!playlist::canHoldText(chosen)) {
        showMessage(QStringLiteral("Трек не добавлен. ") + kWhyNotHeld);
        return;
    }
    TreeModel->appendNode(QModelIndex(), chosen);
    ui::showTrackCount(Label2, TreeModel->tree().count());
}

void TForm1::TreeView1DragDrop(const std::vector<std::string>& dropped)
{
    DropWalk1->start(dropped);
}

void TForm1::DropWalk1Finished(const adding::DropContents& contents)
{
    // Each file as the add button adds one, all in one insertion; the texts
    // keep the file-system bytes, so a name in no character set still plays.
    TreeModel->appendTopLevelNodes(contents.texts);
    ui::showTrackCount(Label2, TreeModel->tree().count());
    if (contents.passedOver > 0) {
        showMessage(QStringLiteral("Не добавлено треков: ") + QString::number(contents.passedOver) + QStringLiteral(". ")
                    + kWhyNotHeld);
    }
}

void TForm1::TreeView1EditRefused()
{
    showMessage(QStringLiteral("Имя не изменено. ") + kWhyNotHeld);
}

void TForm1::SpeedButton6Click()
{
    const QModelIndex selected = TreeView1->selectedNode();
    if (!selected.isValid())
        return;
    {
        // Removing the selected row lets the view move its selection to a
        // neighbour, which would open and play that track. Deleting starts
        // nothing: the neighbour becomes current, not selected.
        const QSignalBlocker quiet(TreeView1);
        TreeModel->removeNode(selected);
        TreeView1->selectionModel()->clearSelection();
    }
    ui::showTrackCount(Label2, TreeModel->tree().count());
    Playlist->save(TreeModel->tree());
}
