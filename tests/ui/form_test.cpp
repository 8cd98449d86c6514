// The real main window, offscreen: its designed values, the creation
// sequence with the count label, and what each failure of that sequence
// leaves behind.

#include "form1.h"
#include "window_font.h"
#include "window_fixture.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using sollumo::test::FailureLog;
using sollumo::test::WorkDir;

// The text Label2 still shows when the creation sequence ends before it writes the count; the
// failure rows marked as not counted are compared with it.
const QString kDesignCount = QStringLiteral("Всево треков:");

// The text Label2 gets once the sequence runs to its end: countCaption(3) gives "Количество
// треков: 3", and an empty playlist still gets a number, 0.
QString countCaption(int n) { return QStringLiteral("Количество треков: %1").arg(n); }

// The order of the locals matters here and in the tests below. The working folder must be filled
// before the form is built, because the constructor already loads the pictures and the playlist,
// and the log must exist by then to record what fails. Destruction runs the other way, so the form
// goes while both are still there.
TEST(Form1, DesignedValues)
{
    WorkDir dir;
    dir.prepareResource("A\r\nB\r\n");
    FailureLog log;
    TForm1 form;
    // Nothing here assigns the global pointer; constructing the form has to be enough to set it.
    EXPECT_EQ(Form1, &form);
    EXPECT_TRUE(log.failures.empty());

    EXPECT_EQ(form.objectName(), "Form1");
    EXPECT_EQ(form.windowTitle(), "Sollumo");
    EXPECT_EQ(form.size(), QSize(270, 385));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()); // no resizing by dragging
    EXPECT_EQ(form.font().pixelSize(), 11);
    // Without a packaged or installed Tahoma, Qt substitutes another family, so the check would
    // depend on the machine. QFontInfo reports the font really used, where QFont would only repeat
    // the one asked for.
    if (QFile::exists(sollumo::ui::kPackagedTahomaPath) || QFontDatabase::hasFamily("Tahoma")) {
        EXPECT_EQ(QFontInfo(form.font()).family(), "Tahoma");
    }

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    struct Place {
        const char* name;
        const char* parent;
        QRect geometry;
    };
    // Each rectangle is relative to the named parent, not to the window. The rows in the form
    // stack without gaps: 0 + 41 = 41 starts Panel3, 41 + 24 = 65 starts the tree, 65 + 297 = 362
    // starts Panel2, and 362 + 23 = 385 is the form's height.
    const Place places[] = {
        {"Panel1", "Form1", {0, 0, 270, 41}},         {"SpeedButton1", "Panel1", {9, 0, 38, 41}},
        {"SpeedButton2", "Panel1", {47, 0, 40, 41}},  {"SpeedButton3", "Panel1", {87, 0, 41, 41}},
        {"ProgressBar1", "Panel1", {134, 13, 127, 17}}, {"Panel3", "Form1", {0, 41, 270, 24}},
        {"SpeedButton6", "Panel3", {230, 0, 31, 22}}, {"SpeedButton7", "Panel3", {200, 0, 31, 22}},
        {"TreeView1", "Form1", {0, 65, 270, 297}},
        {"Panel2", "Form1", {0, 362, 270, 23}},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        auto* w = form.findChild<QWidget*>(QString::fromLatin1(p.name));
        // Must be an ASSERT: the next lines dereference the pointer, and a missing widget would
        // crash the whole test program.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(p.parent));
        EXPECT_EQ(w->geometry(), p.geometry);
    }
    // Labels keep their places and size themselves to their text.
    const std::tuple<QLabel*, QFrame*, QPoint> labels[] = {{form.Label1, form.Panel3, {15, 6}},
                                                           {form.Label2, form.Panel2, {3, 6}},
                                                           {form.Label3, form.Panel3, {111, 5}},
                                                           {form.Label4, form.Panel3, {29, 6}}};
    for (const auto& [label, panel, place] : labels) {
        EXPECT_EQ(label->parentWidget(), panel);
        EXPECT_EQ(label->pos(), place);
        EXPECT_EQ(label->size(), label->sizeHint());
    }

    EXPECT_FALSE(form.SpeedButton1->isEnabled());
    EXPECT_FALSE(form.SpeedButton2->isEnabled());
    EXPECT_FALSE(form.SpeedButton3->isEnabled());
    EXPECT_TRUE(form.SpeedButton6->isEnabled());
    EXPECT_TRUE(form.SpeedButton7->isEnabled());
    const std::pair<sollumo::ui::SpeedButton*, const char*> names[] = {
        {form.SpeedButton1, "Воспроизвести"}, {form.SpeedButton2, "Пауза"}, {form.SpeedButton3, "Стоп"},
        {form.SpeedButton7, "Добавить трек"}, {form.SpeedButton6, "Удалить трек"}};
    // The buttons show a picture and no text, so the accessible name is what a screen reader has
    // to go by.
    for (const auto& [button, name] : names) {
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(name));
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->isCheckable());
    }
    EXPECT_EQ(form.ProgressBar1->minimum(), 0);
    EXPECT_EQ(form.ProgressBar1->maximum(), 100000);
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_FALSE(form.ProgressBar1->isTextVisible());
    EXPECT_EQ(form.Label1->text(), "00");
    EXPECT_EQ(form.Label4->text(), "00");
    EXPECT_EQ(form.Label3->text(), "Добавить трек --");
    EXPECT_FALSE(form.Timer2->Enabled());
    EXPECT_EQ(form.Timer2->Interval(), 1);

    // The tree takes the focus, and the bar by Tab only (it seeks with the
    // keys); nothing else takes it.
    for (QWidget* w : form.findChildren<QWidget*>()) {
        // Widgets inside the tree, such as its viewport and scroll bars, are Qt's own and follow
        // its focus rules, so they are left out. The visibility test only works because the form
        // has been shown above.
        if (w != form.TreeView1 && w != form.ProgressBar1 && !form.TreeView1->isAncestorOf(w) && w->isVisible()) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
        }
    }
    EXPECT_EQ(form.TreeView1->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(form.ProgressBar1->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(form.TreeView1->indentation(), 19);
    EXPECT_TRUE(form.TreeView1->rootIsDecorated());
    EXPECT_TRUE(form.TreeView1->uniformRowHeights());
    EXPECT_FALSE(form.TreeView1->isSortingEnabled());
    EXPECT_FALSE(form.TreeView1->dragEnabled());
    EXPECT_TRUE(form.TreeView1->isHeaderHidden());
    EXPECT_EQ(form.TreeView1->selectionMode(), QAbstractItemView::SingleSelection);
    // Editing starts with a click on an already selected node or with the platform's edit key; a
    // double click is not among the triggers.
    EXPECT_EQ(form.TreeView1->editTriggers(),
              QAbstractItemView::EditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed));
    EXPECT_EQ(form.TreeView1->iconSize(), QSize(16, 16));
    // Row 0 exists because the playlist written above starts with "A"; with an empty one the index
    // would be invalid and the icon null.
    const QIcon note = form.TreeModel->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
    // QIcon does not enlarge a picture to the size asked for, so a smaller or missing one would
    // give another size here.
    EXPECT_EQ(note.pixmap(16, 16).size(), QSize(16, 16));

    QStringList items;
    // Folds order, captions, separators and enabled state into one list, so a single comparison
    // covers the menu and a mismatch prints all of it.
    for (QAction* a : form.PopupMenu1->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
    EXPECT_EQ(items, QStringList({"О программе (off)", "Справка (off)", "-", "Добавить трек в плейлист (off)",
                                  "Удалить трек в плейлисте (off)", "Очистить плейлист (off)",
                                  "Сохранить плейлист (off)", "-", "Выход"}));
}

TEST(Form1, MaximisedPanelsWidenAndTheTreeTakesTheRoom)
{
    WorkDir dir;
    dir.prepareResource("");
    FailureLog log;
    TForm1 form;
    form.showMaximized();
    // Maximising may take effect only after some events, so the test waits until both sides have
    // outgrown the design size. The expectations below use the form's actual size and hold for any
    // screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.width() > 270 && form.height() > 385; }));
    EXPECT_EQ(form.Panel1->geometry(), QRect(0, 0, form.width(), 41));
    EXPECT_EQ(form.Panel3->geometry(), QRect(0, 41, form.width(), 24));
    EXPECT_EQ(form.Panel2->geometry(), QRect(0, form.height() - 23, form.width(), 23));
    // The tree gets what the panels leave: at a height of 600 that is 600 - 65 - 23 = 512. The
    // button and the bar checked next keep their design places and do not follow the right edge.
    EXPECT_EQ(form.TreeView1->geometry(), QRect(0, 65, form.width(), form.height() - 65 - 23));
    EXPECT_EQ(form.SpeedButton6->geometry(), QRect(230, 0, 31, 22));
    EXPECT_EQ(form.ProgressBar1->geometry(), QRect(134, 13, 127, 17));

    form.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() == QSize(270, 385); }));
    // The size is fixed again after the return from the maximised state, not just at creation.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
}

struct CountCase {
    const char* name;
    QByteArray playlist;
    // Nodes of all levels, not only the top rows: the nested case has two top nodes, A and E, but
    // counts 5.
    int count;
};

TEST(Form1, CreationSequenceWritesTheTrackCount)
{
    const CountCase cases[] = {
        {"three tracks", "/music/a.mp3\r\n/music/b.ogg\r\n/music/c.wav\r\n", 3},
        {"an empty file", "", 0},
        {"nested nodes", "A\r\n\tB\r\n\t\tC\r\n\tD\r\nE\r\n", 5},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        dir.prepareResource(c.playlist);
        FailureLog log;
        TForm1 form;
        EXPECT_TRUE(log.failures.empty());
        EXPECT_EQ(form.Label2->text(), countCaption(c.count));
        EXPECT_EQ(form.Label2->size(), form.Label2->sizeHint()); // sized to its new text
        EXPECT_EQ(int(form.TreeModel->tree().count()), c.count);
        for (auto* b : {form.SpeedButton1, form.SpeedButton2, form.SpeedButton3, form.SpeedButton7, form.SpeedButton6})
            EXPECT_FALSE(b->glyph().isNull());
        // Nothing is selected and nothing expanded.
        EXPECT_FALSE(form.TreeView1->selectedNode().isValid());
        // rowCount() without a parent gives the top level only, which is enough: a nested node
        // cannot be seen open while its top node is closed.
        for (int row = 0; row < form.TreeModel->rowCount(); ++row)
            EXPECT_FALSE(form.TreeView1->isExpanded(form.TreeModel->index(row, 0)));
    }
}

struct FailureRow {
    const char* name;
    // Damages a complete, valid working folder; runs after prepareResource and before the form is
    // built.
    std::function<void(WorkDir&)> spoil;
    const char* className; // nullptr: no failure
    QString message;       // %1 is the working folder
    QString glyphs;        // which of play, pause, stop, plus, minus have a picture
    int nodes;
    // Whether the sequence got as far as writing the count. Nodes may be loaded without it, as in
    // the row with the missing minus picture: 3 nodes, design caption.
    bool counted;
};

TEST(Form1, EachFailureEndsTheSequenceAndLeavesWhatWasLoaded)
{
    const QString noFile = QStringLiteral("No such file or directory");
    const QString graphics = QStringLiteral("Resource/graphics/button/");
    // Together the rows pin down the loading order: play, pause and stop pictures, playlist, plus
    // and minus pictures, count. A missing playlist thus leaves "ppp--", while a missing minus
    // picture leaves "pppp-" with all 3 nodes loaded. Reordering the sequence changes these
    // expectations.
    const FailureRow rows[] = {
        {"play.bmp missing", [&](WorkDir& d) { QFile::remove(d.file(graphics + "play.bmp")); }, "EFOpenError",
         QStringLiteral("Cannot open file \"%1/Resource/graphics/button/play.bmp\". ") + noFile, "-----", 0, false},
        {"no Resource folder", [](WorkDir& d) { QDir(d.file("Resource")).removeRecursively(); }, "EFOpenError",
         QStringLiteral("Cannot open file \"%1/Resource/graphics/button/play.bmp\". ") + noFile, "-----", 0, false},
        {"playlist missing", [](WorkDir& d) { QFile::remove(d.file("Resource/Playlist/Playlist.txt")); },
         "EFOpenError", QStringLiteral("Cannot open file \"%1/Resource/Playlist/Playlist.txt\". ") + noFile, "ppp--",
         0, false},
        {"only the minus picture missing",
         [&](WorkDir& d) { QFile::remove(d.file(graphics + "minus_playlist_treck.bmp")); }, "EFOpenError",
         QStringLiteral("Cannot open file \"%1/Resource/graphics/button/minus_playlist_treck.bmp\". ") + noFile,
         "pppp-", 3, false},
        {"a PNG named play.bmp",
         [&](WorkDir& d) {
             // A sound picture in the wrong format: the file opens, so the failure must come from
             // its contents, whatever its name says.
             QByteArray png;
             QBuffer buffer(&png);
             buffer.open(QIODevice::WriteOnly);
             sollumo::test::samplePicture(qRgb(1, 2, 3)).save(&buffer, "PNG");
             sollumo::test::writeFile(d.file(graphics + "play.bmp"), png);
         },
         "EInvalidGraphic", QStringLiteral("Bitmap image is not valid"), "-----", 0, false},
        {"stop.bmp cut short",
         [&](WorkDir& d) {
             // ReadWrite keeps the contents, where WriteOnly alone would empty the file. Only the
             // last 10 bytes go, so reading starts normally and runs out of data before the end.
             QFile f(d.file(graphics + "stop.bmp"));
             f.open(QIODevice::ReadWrite);
             f.resize(f.size() - 10);
         },
         "EReadError", QStringLiteral("Stream read error"), "pp---", 0, false},
        {"a zero-byte picture", [&](WorkDir& d) { sollumo::test::writeFile(d.file(graphics + "pause.bmp"), {}); },
         nullptr, {}, "p-ppp", 3, true},
        {"a playlist level error", [](WorkDir& d) {
             // A is at level 0, so the next line may be at level 1 at most, but two TABs put B at
             // level 2. A stays in the tree and C is not added, hence 1 node.
             sollumo::test::writeFile(d.file("Resource/Playlist/Playlist.txt"), "A\r\n\t\tB\r\nC\r\n");
         },
         "ETreeViewError", QStringLiteral("Invalid level (2) for item \"B\""), "ppp--", 1, false},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        WorkDir dir;
        dir.prepareResource("one\r\ntwo\r\nthree\r\n");
        row.spoil(dir);
        FailureLog log;
        TForm1 form;
        if (row.className) {
            // The first failure ends the sequence, so there is exactly one. The ASSERT also guards
            // the access to element 0 below.
            ASSERT_EQ(log.failures.size(), 1u);
            EXPECT_EQ(log.failures[0].className, QString::fromLatin1(row.className));
            // Only the messages that name a file hold %1; calling arg() on the others would make
            // Qt print a warning about a missing place marker.
            EXPECT_EQ(log.failures[0].message, row.message.contains("%1") ? row.message.arg(dir.path()) : row.message);
        } else {
            EXPECT_TRUE(log.failures.empty());
        }
        QString glyphs;
        // Same order as the letters in the table: play, pause, stop, plus (SpeedButton7), minus
        // (SpeedButton6).
        for (auto* b : {form.SpeedButton1, form.SpeedButton2, form.SpeedButton3, form.SpeedButton7, form.SpeedButton6})
            glyphs += b->glyph().isNull() ? u'-' : u'p';
        EXPECT_EQ(glyphs, row.glyphs);
        EXPECT_EQ(int(form.TreeModel->tree().count()), row.nodes);
        EXPECT_EQ(form.Label2->text(), row.counted ? countCaption(row.nodes) : kDesignCount);
        // The window opens all the same.
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
}

TEST(Form1, PopupMenuOnThePanelsAndExit)
{
    WorkDir dir;
    dir.prepareResource("");
    FailureLog log;
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // The platform turns a right click into a context-menu request; one on a
    // label reaches its panel, which offers the menu.
    auto requestMenu = [](QWidget* w, QPoint pos) {
        // Sent directly, since QTest's simulated clicks do not pass through the platform code that
        // makes this request. The event needs the position both within the widget and on the
        // screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, w->mapToGlobal(pos));
        QApplication::sendEvent(w, &event);
    };
    requestMenu(form.Label3, QPoint(3, 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.PopupMenu1->isVisible(); }));
    // Hidden again so that the next wait can only be met by a newly opened menu.
    form.PopupMenu1->hide();
    requestMenu(form.Panel2, QPoint(100, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.PopupMenu1->isVisible(); }));
    form.PopupMenu1->hide();
    // Not on the tree: its own area stays free of the window's menu.
    requestMenu(form.TreeView1->viewport(), QPoint(20, 100));
    // An absence cannot be waited for, so pending events are handled first; a menu opened through
    // the event queue would then show.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.PopupMenu1->isVisible());

    // Triggered without opening the menu. The form lives on the stack and outlasts its closing, so
    // its visibility can still be asked.
    form.N9->trigger();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(log.failures.empty());
}

} // namespace
