#pragma once
// Text rules of the application object, kept free of widgets so they can be
// checked as tables: the full stop of the error box and the text of the fatal
// start-up box. (The title rule lives with the dialogs: program_title.h.)

#include <QString>

#include <cstdint>

namespace sollumo::app {

// The error box's rule: a full stop is appended when the text is not empty and
// the code of its last character is above U+002E ('.'), so letters, digits,
// ':' and '?' get one; '.', ',', '-', '!', ')' and ' ' get none.
QString withErrorBoxFullStop(const QString& text);

// "Exception %s in module %s at %p.\r\n%s%s\r\n": the class name, the module's
// file name, the raise offset from the module's load address as fixed-width
// upper-case hexadecimal, the message and a full stop when the message does not
// already end in one.
QString fatalStartupText(const QString& className, const QString& moduleName,
                         std::uintptr_t offset, const QString& message);

} // namespace sollumo::app
