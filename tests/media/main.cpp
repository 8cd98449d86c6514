// The media device needs a Qt application object for its bus notifier. Qt
// gets a fake argument list: the program reads no command line.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int qtArgc = 1;
    char name[] = "media_tests";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    return RUN_ALL_TESTS();
}
