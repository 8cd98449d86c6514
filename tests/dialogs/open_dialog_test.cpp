#include "file_dialog_driver.h"
#include "open_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using sollumo::OpenDialog;
using sollumo::test::fileNameEdit;
using sollumo::test::typeAndConfirm;

namespace {

// Runs `act` on the file dialog once it is up, as a user at the keyboard would.
void whenDialogShows(std::function<void(QFileDialog*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
            // A dialog the keys did not close would hang the test: give up on it.
            QTimer::singleShot(10000, dialog, [dialog] {
                ADD_FAILURE() << "the dialog stayed open";
                dialog->reject();
            });
        }
    });
    poll->start();
}

TEST(OpenDialog, ConfirmedNameIsTheFullPathAndTheFolderStays)
{
    QTemporaryDir folder;
    QFile(folder.filePath("song.ogg")).open(QIODevice::WriteOnly);
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path())); // the first use opens here
    const QString before = QDir::currentPath();
    OpenDialog dialog;

    whenDialogShows([&](QFileDialog* d) { typeAndConfirm(d, "song.ogg"); });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), folder.filePath("song.ogg"));
    EXPECT_EQ(QDir::currentPath(), before);

    // The next use offers the last choice again; a name that does not exist is accepted.
    QString offered;
    whenDialogShows([&](QFileDialog* d) {
        offered = fileNameEdit(d)->text();
        typeAndConfirm(d, "not yet.mp3");
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(offered, "song.ogg");
    EXPECT_EQ(dialog.FileName(), folder.filePath("not yet.mp3"));
    EXPECT_EQ(QDir::currentPath(), before);
    QDir::setCurrent(started);
}

TEST(OpenDialog, ChosenPathIsTheFilesBytes)
{
    // '%' and '#' are escaped in the dialog's URL; the bytes come back as they are.
    const QString name = QString::fromUtf8("\xD0\x96 #1 100%.ogg");
    QTemporaryDir folder;
    QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    OpenDialog dialog;
    whenDialogShows([&](QFileDialog* d) { typeAndConfirm(d, name); });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.chosenPath(), QFile::encodeName(folder.path()).toStdString() + "/\xD0\x96 #1 100%.ogg");
    QDir::setCurrent(started);
}

TEST(OpenDialog, CancelReturnsFalseAndKeepsTheLastName)
{
    OpenDialog dialog;
    dialog.setFileName("/music/a.mp3");
    whenDialogShows([](QFileDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), "/music/a.mp3");
}

} // namespace
