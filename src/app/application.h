#pragma once
// The application object and the one place where failures reach the user.
//
// Application is the QApplication of the program: it delivers every event
// inside the guard, so a failure that escapes a handler is shown and the loop
// goes on instead of unwinding through Qt. HandleException is the sink of the
// guard (guard.h): it drops EAbort silently and shows everything else in the
// error box. Both run on the GUI thread only.

#include <QApplication>

#include <exception>

namespace sollumo::app {

class Application : public QApplication {
public:
    // argc/argv are the program's own fake pair (the program name alone):
    // the toolkit never parses the real command line. Both must outlive this.
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Drops EAbort (and what derives from it); shows every other failure in the
// error box and returns when the user has closed it. Without a QApplication
// the text goes to standard error instead.
void HandleException(const std::exception_ptr& failure);

// Makes HandleException the sink of the guard.
void installExceptionSink();

} // namespace sollumo::app
