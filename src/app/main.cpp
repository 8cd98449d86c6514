// The player's entry: everything happens in runProgram (startup.h).
#include "startup.h"
#include "form1.h"

int main()
{
    return sollumo::app::runProgram([] { return std::make_unique<TForm1>(); });
}
