#pragma once
// The fatal start-up path: a failure that escapes before the event loop runs
// (applying the theme, constructing the main window outside its creation
// sequence) is not given to HandleException. It is shown once in the
// "Application Error" box and the program then ends with exit code 1.

#include <QString>

#include <cstdint>
#include <exception>

namespace sollumo::app {

// Where a failure was raised: the file name of the module (executable or
// shared library) holding the address, and the address's offset from that
// module's load address. An address no module claims is reported against
// the executable with the raw address as offset.
struct RaiseSite {
    QString moduleName;
    std::uintptr_t offset = 0;
};
RaiseSite locateRaise(const void* address);

// "Exception %s in module %s at %p.\r\n%s%s\r\n" for the failure.
QString fatalErrorText(const std::exception_ptr& failure);

// Shows the text in an application-modal box captioned "Application Error"
// with the critical icon; returns when it is closed. Needs a QApplication.
void showFatalError(const std::exception_ptr& failure);

} // namespace sollumo::app
