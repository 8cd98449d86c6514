// A second floor for the start-up benchmark: a window of the player's size
// with the same kinds of controls (a label with text, a tree, five tool
// buttons, a progress bar) in the toolkit's own look and the system font.
// The bare window shows no text at all and so never loads a font; this one
// pays what showing any text costs, which the player cannot avoid.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Text"));
    window.resize(270, 385);
    auto* label = new QLabel(QStringLiteral("Количество треков: 0"), &window);
    label->move(8, 360);
    auto* tree = new QTreeView(&window);
    tree->setGeometry(0, 40, 270, 300);
    tree->setHeaderHidden(true);
    for (int i = 0; i < 5; ++i)
        (new QToolButton(&window))->setGeometry(8 + 30 * i, 8, 25, 25);
    (new QProgressBar(&window))->setGeometry(160, 8, 100, 20);
    window.show();
    return QApplication::exec();
}
