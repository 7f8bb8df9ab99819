// torvexa-prog: the program entry.
#include "shell/editor.h"

int main(int argc, char** argv)
{
    return tvx::run_program(argc, argv);
}
