// The program around the editor: the command line, the cable back end, the
// clock, the terminal, and the orderly way out.
#pragma once

#include "shell/command_table.h"

namespace tvx {

// What --version prints: the version, then one line of copyright and licence.
std::string version_text();
// Loads the FILE argument as F4 would right after start, for the editor to
// show instead of the defaults; EXIT_DONE, or EXIT_REFUSED (EXIT_USAGE when another run holds
// it) after one line naming the file.
int load_start_file(const char* name);
// The whole program; returns the exit status.
int run_program(int argc, char** argv);

}  // namespace tvx
