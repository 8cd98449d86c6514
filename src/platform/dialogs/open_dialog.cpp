/*
 * Builds a fresh dialog for each run; only the two member strings carry over, and a cancelled run
 * leaves both as they were.
 */
#include "open_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace sollumo {

bool OpenDialog::Execute()
{
    QFileDialog dialog(owner_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!fileName_.isEmpty()) {
        // For "/a/b.mp3" the dialog opens in "/a" with "b.mp3" selected.
        const QFileInfo last(fileName_);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    } else {
        dialog.setDirectory(QDir::currentPath());
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    const QList<QUrl> urls = dialog.selectedUrls();
    // first() below needs a non-empty list, so both lists are checked before either member
    // changes.
    if (chosen.isEmpty() || urls.isEmpty())
        return false;
    fileName_ = QDir::toNativeSeparators(QFileInfo(chosen.first()).absoluteFilePath());
    // The encoded URL holds the path's bytes percent-encoded.
    chosenPath_ = QByteArray::fromPercentEncoding(urls.first().path(QUrl::FullyEncoded).toLatin1()).toStdString();
    return true;
}

} // namespace sollumo
