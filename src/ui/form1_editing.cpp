// Playlist editing handlers: adding a track through the file-open dialog and
// deleting the selected one. Only deletion writes the playlist file.

#include "form1.h"

#include "message_dialog.h"
#include "playlist_file.h"

#include <QSignalBlocker>

using namespace sollumo;

void TForm1::SpeedButton7Click()
{
    if (!OpenDialog1->Execute()) {
        showMessage(QStringLiteral("Извините но штото пошло не так"));
        return;
    }
    TreeModel->appendNode(QModelIndex(), OpenDialog1->FileName());
    ui::showTrackCount(Label2, TreeModel->tree().count());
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
    playlist::saveToFile(TreeModel->tree(), playlist::kPlaylistPath);
}
