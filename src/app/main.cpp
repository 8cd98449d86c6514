// The player: start-up, the main window, the event loop.

#include "form1.h"
#include "startup.h"

int main()
{
    return sollumo::app::runProgram([] { return std::make_unique<TForm1>(); });
}
