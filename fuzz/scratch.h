// Where the fuzz targets make their scratch folders.
#pragma once

#include <unistd.h>

#include <cstdlib>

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

}  // namespace tvx::fuzz
