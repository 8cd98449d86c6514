// Playlist editing handlers: adding a track through the file-open dialog or
// by dropping files on the tree, and deleting the selected one. Only deletion
// writes the playlist file.

#include "form1.h"

#include "dropped_files.h"
#include "message_dialog.h"
#include "playlist_file.h"
#include "text_codec.h"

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

void TForm1::TreeView1DragDrop(const std::vector<std::string>& dropped)
{
    // Each file as the add button adds one, all in one insertion; the texts
    // keep the file-system bytes, so a name in no character set still plays.
    std::vector<std::string> texts;
    for (const std::string& path : adding::filesOfDrop(dropped))
        texts.push_back(playlist::programTextFromFileSystem(path));
    TreeModel->appendTopLevelNodes(texts);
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
    Playlist.save(TreeModel->tree());
}
