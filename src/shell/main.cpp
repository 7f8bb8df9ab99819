// torvexa-prog: the program entry.
#include "shell/program.h"

int main(int argc, char** argv)
{
    return tvx::run_program(argc, argv);
}
