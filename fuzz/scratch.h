// Where the fuzz targets make their scratch folders.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace tvx::fuzz {

// TVX_FUZZ_SCRATCH when set (make fuzz points it at a folder it removes
// afterwards, since a worker that aborts or is stopped cannot clean up);
// else tmpfs where there is one, because saves flush to disk; else /tmp.
inline const char* scratch_root()
{
    const char* root = std::getenv("TVX_FUZZ_SCRATCH");
    if (root != nullptr && root[0] != '\0') return root;
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// Makes the file and folder arguments of the command line absolute, so that
// a target that changes its working folder at start still finds the inputs
// named relative to where it was started (a replay of a finding, a corpus,
// the folder for new findings). The strings are kept for the whole run.
inline void make_paths_absolute(int* argc, char*** argv)
{
    if (argc == nullptr || argv == nullptr) return;
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return;
    static const char* const path_flags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict="};
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        std::string flag;
        const char* path = arg;
        if (arg[0] == '-') {
            path = nullptr;
            for (const char* name : path_flags) {
                if (std::strncmp(arg, name, std::strlen(name)) == 0) {
                    flag = name;
                    path = arg + flag.size();
                }
            }
        }
        if (path == nullptr || path[0] == '\0' || path[0] == '/') continue;
        static std::deque<std::string> kept;   // a deque: earlier strings stay where they are
        kept.push_back(flag + here + "/" + path);
        (*argv)[i] = kept.back().data();
    }
}

}  // namespace tvx::fuzz
