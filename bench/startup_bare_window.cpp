// The floor of the start-up benchmark: a bare Qt window of the player's size
// with nothing in it, started the same way.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(270, 385);
    window.show();
    return QApplication::exec();
}
