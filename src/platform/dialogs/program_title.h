#pragma once
// The program's title, which captions its error box and information dialog:
// never set by the program, always derived from the executable's name.

#include <QString>

namespace sollumo {

// The executable's file name without its folder, cut before its first full
// stop, every character after the first in lower case: "/opt/DEMO.EXE" and
// "Demo.Build.exe" both give "Demo". The first character keeps its case.
QString titleFromExecutable(const QString& executablePath);

// The title of the running program: titleFromExecutable of its executable.
QString Title();

} // namespace sollumo
