// The squatter (guard_squatter.h) as a program of its own, for running as
// another user through setpriv:
//   sollumo_guard_squatter NAME full|normal
// prints "1" once it squats, then what any start sends it; runs until killed.

#include "guard_squatter.h"

#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    return sollumo::test::squat(argv[1], std::strcmp(argv[2], "full") == 0, STDOUT_FILENO, STDOUT_FILENO);
}
