/*
 * Checks how themes are found, applied and reported when they can't be used. Most tests write
 * small theme folders into a temporary directory and point a StyleManager of their own at it; the
 * last two use the shared instance with the embedded theme. A theme is applied to the whole
 * application, so the fixture puts the style sheet and base style back after each test. Where a
 * message box matters, a ModalWatcher is created before the call that may open it, and its record
 * is read afterwards.
 */
#include "exceptions.h"
#include "modal_watcher.h"
#include "style_manager.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

namespace sollumo {
namespace {

using sollumo::testing::ModalWatcher;

// A folder of themes made at test time; each theme is a folder with a
// theme.json, a style sheet and one picture.
class ThemeFolder {
public:
    // `resource` is the folder's name and `name` the one inside theme.json; the tests keep them
    // different to show which of the two is used. The default sheet refers to its picture through
    // @theme/, which the manager must replace with the theme's real folder.
    void add(const QString& resource, const QString& name, const QString& sheet = QStringLiteral(
                                                                  "QTreeView::branch:closed { image: url(@theme/box.png); }\n"
                                                                  "QLabel { color: palette(window-text); }\n"))
    {
        QDir(dir_.path()).mkpath(resource);
        // The name goes into the JSON unescaped, so a quote or a backslash in it would make the
        // file invalid.
        write(resource + QStringLiteral("/theme.json"),
              QStringLiteral(R"({"name": "%1", "baseStyle": "Fusion",
                   "palette": {"Window": "#f2ecf8", "WindowText": "#2f2442",
                               "Disabled": {"WindowText": "#a597b8"}},
                   "styleSheet": "look.qss"})")
                  .arg(name)
                  .toUtf8());
        write(resource + QStringLiteral("/look.qss"), sheet.toUtf8());
        // The picture is empty: the themes made here still load, so the file only has to exist.
        write(resource + QStringLiteral("/box.png"), QByteArray());
    }
    // Replaces a file that is already there, which lets a test call add() and then spoil one part
    // of the theme. A failed ASSERT leaves only this method, not the calling test.
    void write(const QString& relative, const QByteArray& bytes)
    {
        QFile file(dir_.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString path() const { return dir_.path(); }

private:
    // The folder is deleted with this object, so it has to outlive the use of any manager that
    // reads from it.
    QTemporaryDir dir_;
};

class StyleManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStringLiteral("Fusion"));
    }
    ThemeFolder themes;
};

TEST_F(StyleManagerTest, FindsThemesByTheirInnerNameWithoutRegardToCase)
{
    themes.add(QStringLiteral("RESOURCE_A"), QStringLiteral("Lilac Dawn"));
    themes.add(QStringLiteral("RESOURCE_B"), QStringLiteral("Ночь"));
    StyleManager manager(themes.path());
    EXPECT_EQ(manager.StyleNames(), (QStringList{QStringLiteral("Lilac Dawn"), QStringLiteral("Ночь")}));

    // This watcher must see nothing: neither the quiet failure nor the successful call that allows
    // error boxes may open one.
    ModalWatcher watcher(Qt::Key_Return, std::chrono::milliseconds(300));
    EXPECT_FALSE(manager.TrySetStyle(QStringLiteral("RESOURCE_A"), false)); // not by resource name
    EXPECT_TRUE(manager.TrySetStyle(QStringLiteral("lILAC dAWN"), false));
    EXPECT_EQ(manager.ActiveStyleName(), QStringLiteral("Lilac Dawn"));
    // Matching "НОЧЬ" to "Ночь" needs case rules beyond ASCII.
    EXPECT_TRUE(manager.TrySetStyle(QStringLiteral("НОЧЬ"), true));
    EXPECT_FALSE(watcher.seen().seen);

    // The whole application took the theme: palette and resolved sheet.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xf2, 0xec, 0xf8));
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText), QColor(0xa5, 0x97, 0xb8));
    // Both themes have the same palette, so only this path shows that the second one is active. It
    // also shows @theme/ replaced by the theme's folder.
    EXPECT_TRUE(qApp->styleSheet().contains(themes.path() + QStringLiteral("/RESOURCE_B/box.png")));
}

TEST_F(StyleManagerTest, UnknownNameShowsTheErrorDialogAndLeavesTheLookAlone)
{
    themes.add(QStringLiteral("A"), QStringLiteral("Lilac Dawn"));
    StyleManager manager(themes.path());
    const QString sheetBefore = qApp->styleSheet();

    ModalWatcher watcher;
    EXPECT_FALSE(manager.TrySetStyle(QStringLiteral("Amethyst Kamri"), true));
    ASSERT_TRUE(watcher.waitFinished());
    const auto& seen = watcher.seen();
    EXPECT_EQ(seen.caption, QStringLiteral("Error"));
    EXPECT_EQ(seen.text, QStringLiteral("Style 'Amethyst Kamri' not found"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("&Close")});
    EXPECT_TRUE(seen.closedByKey);
    EXPECT_EQ(qApp->styleSheet(), sheetBefore);
    // No theme was ever set on this manager, and the failed call must not leave the requested name
    // behind.
    EXPECT_TRUE(manager.ActiveStyleName().isEmpty());

    // The same unknown name with the flag off returns false without a box.
    ModalWatcher silent(Qt::Key_Return, std::chrono::milliseconds(300));
    EXPECT_FALSE(manager.TrySetStyle(QStringLiteral("Amethyst Kamri"), false));
    EXPECT_FALSE(silent.seen().seen);
}

TEST_F(StyleManagerTest, ThemesThatCannotBeLoadedAreReportedByResourceName)
{
    // Construction and use both stand inside the try, so it doesn't matter which of them reads the
    // folders. The requested theme is a good one in both cases below, so an exception shows that
    // one bad theme is enough to fail the call.
    const auto discoveryFailure = [](const QString& root) -> QString {
        try {
            StyleManager(root).TrySetStyle(QStringLiteral("Lilac Dawn"), true);
        } catch (const ECustomStyleException& e) {
            return e.message();
        }
        return QStringLiteral("(nothing raised)");
    };

    {
        ThemeFolder one;
        one.add(QStringLiteral("GOOD"), QStringLiteral("Lilac Dawn"));
        one.add(QStringLiteral("BROKEN"), QStringLiteral("Broken"));
        one.write(QStringLiteral("BROKEN/theme.json"), "{ not json");
        EXPECT_EQ(discoveryFailure(one.path()), QStringLiteral("Unable to load style 'BROKEN'"));
    }
    {
        // Each way a theme can be unusable, and a name already taken.
        ThemeFolder many;
        // The letters in front fix the order of the names in the message. A_GOOD comes first and
        // keeps its name; B_TWIN differs from it only in case and is the one reported.
        many.add(QStringLiteral("A_GOOD"), QStringLiteral("Lilac Dawn"));
        many.add(QStringLiteral("B_TWIN"), QStringLiteral("LILAC DAWN"));
        many.add(QStringLiteral("C_NOPICTURE"), QStringLiteral("C"),
                 QStringLiteral("QFrame { border-image: url(@theme/missing.png); }"));
        // The brace is never closed.
        many.add(QStringLiteral("D_BRACES"), QStringLiteral("D"), QStringLiteral("QFrame { color: red;"));
        many.add(QStringLiteral("E_NONAME"), QString());
        many.add(QStringLiteral("F_ROLE"), QStringLiteral("F"));
        // "Windoww" is not a palette role. The sheet and picture written by add() stay valid, so
        // the role is the only fault.
        many.write(QStringLiteral("F_ROLE/theme.json"),
                   R"({"name": "F", "baseStyle": "Fusion", "palette": {"Windoww": "#fff"}, "styleSheet": "look.qss"})");
        // A folder without a theme.json is reported too, not skipped.
        QDir(many.path()).mkpath(QStringLiteral("G_EMPTY"));
        // Several failures are joined by commas without blanks under the plural wording; the
        // single failure above has its own wording with quotes.
        EXPECT_EQ(discoveryFailure(many.path()),
                  QStringLiteral("Unable to load styles: B_TWIN,C_NOPICTURE,D_BRACES,E_NONAME,F_ROLE,G_EMPTY"));
    }
}

TEST_F(StyleManagerTest, TheEmbeddedThemeIsValidAndPaintsTheTree)
{
    StyleManager& embedded = StyleManager::instance();
    ASSERT_TRUE(embedded.StyleNames().contains(QStringLiteral("Amethyst Kamri")));
    ASSERT_TRUE(embedded.TrySetStyle(QStringLiteral("AMETHYST KAMRI"), true));
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral(":/styles/AMETHYSTKAMRI/branch-closed.png")));
    EXPECT_FALSE(qApp->styleSheet().contains(QStringLiteral("@theme/")));

    // The tree's expand button comes from the theme's picture: grab a tree
    // with a collapsed parent and look for the picture's amethyst sign.
    QTreeView tree;
    QStandardItemModel model;
    // Rows start collapsed, so this one gets the closed branch picture because it has a child. The
    // model owns the items once they are appended.
    auto* parent = new QStandardItem(QStringLiteral("/music/album"));
    parent->appendRow(new QStandardItem(QStringLiteral("/music/album/one.ogg")));
    model.appendRow(parent);
    model.appendRow(new QStandardItem(QStringLiteral("/music/two.ogg")));
    tree.setModel(&model);
    tree.setIndentation(19);
    tree.resize(200, 100);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    const QImage shot = tree.grab().toImage();
    const QImage box(QStringLiteral(":/styles/AMETHYSTKAMRI/branch-closed.png"));
    ASSERT_FALSE(box.isNull());
    // One pixel of the picture stands for the whole. The comparison is exact, so the picture must
    // be painted without blending or smoothing at that point.
    const QRgb sign = box.pixel(4, 4);
    bool found = false;
    // The button lies within the 19 pixels of indentation at the left, so searching the first 30
    // columns covers it.
    for (int y = 0; y < shot.height() && !found; ++y)
        for (int x = 0; x < 30 && !found; ++x)
            found = shot.pixel(x, y) == sign;
    EXPECT_TRUE(found);
}

TEST_F(StyleManagerTest, ControlsInsidePanelsKeepTheWindowsFont)
{
    ASSERT_TRUE(StyleManager::instance().TrySetStyle(QStringLiteral("Amethyst Kamri"), false));
    // Built like the main window: the components first, then the font.
    QWidget window;
    // The children exist before the font is set, so the new font has to reach them by inheritance
    // while the theme's sheet is active. The label sits one level deeper, inside the frame.
    auto* panel = new QFrame(&window);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* label = new QLabel(QStringLiteral("00"), panel);
    auto* tree = new QTreeView(&window);
    QFont font = window.font();
    font.setPixelSize(11);
    window.setFont(font);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // fontInfo() describes the font really used for drawing, where font() would only repeat what
    // was asked for.
    EXPECT_EQ(label->fontInfo().pixelSize(), 11);
    EXPECT_EQ(tree->fontInfo().pixelSize(), 11);
}

} // namespace
} // namespace sollumo
