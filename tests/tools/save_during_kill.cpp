// One save for the kill measurement (kill_during_save.sh): replaces FILE by
// 370 bytes of one pattern, either as F3 saves a configuration file (four
// parts through savefile) or as the virtual pager saves its state.
// Not part of the test suite.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/atomic_replace.h"
#include "production/config_file.h"
#include "sim/state_file.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s config|state unnamed|named FILE PATTERN\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    tvx::platform::set_unnamed_temporaries(std::strcmp(argv[2], "unnamed") == 0);
    const char* path = argv[3];
    const auto pattern = static_cast<uint8_t>(std::strtoul(argv[4], nullptr, 0));
    bool ok = false;
    std::string error;
    if (kind == "config") {
        uint8_t image[256];
        uint8_t array[38];
        std::memset(image, pattern, sizeof image);
        std::memset(array, pattern & 1, sizeof array);
        ok = tvx::savefile(path, image, "wb", 0) && tvx::savefile(path, array, "ab", 38) &&
             tvx::savefile(path, array, "ab", 38) && tvx::savefile(path, array, "ab", 38) && tvx::finish_savefile();
        error = tvx::file_error();
    } else {
        tvx::sim::PagerMemory memory;
        memory.eeprom.fill(pattern);
        for (auto& a : memory.arrays) a.fill(pattern & 1);
        ok = tvx::sim::write_state_file(path, memory, error);
    }
    if (!ok) std::fprintf(stderr, "save failed: %s\n", error.c_str());
    return ok ? 0 : 1;
}
