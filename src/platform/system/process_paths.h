#pragma once
// The paths the process knows itself by.

#include <QString>

#include <string>
#include <string_view>

namespace sollumo::sys {

// The full path of the running executable (/proc/self/exe), or, should that
// be unreadable, what the toolkit makes of the program's name.
QString executablePath();

// The current directory's full path as the file system has its bytes, with no
// trailing slash but for the root itself; "" when it cannot be read (it was
// removed, or a folder above it may not be searched).
std::string currentDirectory();

// path itself when absolute, otherwise the current directory joined with it:
// where open(2) finds a relative path now. path alone when the current
// directory cannot be read.
std::string absolutePath(std::string_view path);

} // namespace sollumo::sys
