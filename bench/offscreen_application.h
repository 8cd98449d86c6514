#pragma once
// The QApplication of the window benchmarks: offscreen unless QT_QPA_PLATFORM
// names a platform, and given only a program name, as the player takes no
// command-line arguments (the benchmark's own arguments are its own).

#include <QApplication>

class OffscreenApplication {
public:
    explicit OffscreenApplication(const char* programName)
        : argv_{const_cast<char*>(programName), nullptr}, app_((prepare(), argc_), argv_)
    {
    }

private:
    static void prepare()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    int argc_ = 1;
    char* argv_[2];
    QApplication app_;
};
