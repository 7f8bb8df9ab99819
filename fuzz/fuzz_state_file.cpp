// State files from fuzzed input: whatever the virtual pager's loader takes
// must come back byte for byte when the pager saves it again, and whatever
// it refuses must leave the pager as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scratch.h"
#include "sim/state_file.h"
#include "sim/virtual_pager.h"

namespace {

// Global because the exit handler captures nothing; being constructed before that handler is
// registered, it is still alive when the handler runs.
std::string g_dir;

void write_whole(const std::string& path, const uint8_t* bytes, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A short write aborts as well, so a partial file is never judged as the input. An empty input
    // skips write and leaves an empty file.
    if (fd < 0 || (size > 0 && write(fd, bytes, size) != static_cast<ssize_t>(size))) std::abort();
    close(fd);
}

std::vector<uint8_t> read_whole(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) std::abort();
    // c is an int so that a byte of 0xFF is not mistaken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

// Aborting is what makes the fuzzer report the input as a failure.
[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "state file round trip: %s %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // One scratch folder for the whole process.
    char tmpl[4096];
    std::snprintf(tmpl, sizeof tmpl, "%s/tvx-fuzz-state-XXXXXX", tvx::fuzz::scratch_root());
    if (mkdtemp(tmpl) == nullptr) std::abort();
    g_dir = tmpl;
    std::atexit([] {
        unlink((g_dir + "/in.bin").c_str());
        unlink((g_dir + "/out.bin").c_str());
        // rmdir takes only an empty folder, so both files go first; an out.bin that was never
        // saved does no harm.
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string in = g_dir + "/in.bin";
    const std::string out = g_dir + "/out.bin";
    write_whole(in, data, size);

    tvx::sim::PagerMemory memory = tvx::sim::blank_pager_memory();
    memory.eeprom[7] = 0x5A;   // a mark that a refused file must not wipe
    std::string error;
    const bool loaded = tvx::sim::read_state_file(in, memory, error);
    if (!loaded) {
        if (error.empty()) fail("refused without a reason", "");
        if (error.find('\n') != std::string::npos) fail("reason is not one line:", error);
        if (memory.eeprom[7] != 0x5A) fail("refused file changed the memory", error);
    } else if (size != tvx::sim::STATE_FILE_SIZE) {
        // A file that is taken must have exactly the state file's size, neither cut short nor with
        // bytes after it.
        fail("took a file of", std::to_string(size) + " bytes");
    }

    // The same file goes through the pager's own loading, which must accept or refuse just as
    // read_state_file did.
    tvx::sim::VirtualPager pager;
    std::string pager_error;
    const bool pager_loaded = pager.load_state(in, pager_error);
    if (pager_loaded != loaded) fail("the pager and the loader disagree:", pager_error);
    // A refused input has no state to save, so its checks end here.
    if (!loaded) return 0;

    if (!pager.save_state(out, pager_error)) fail("save failed:", pager_error);
    const std::vector<uint8_t> back = read_whole(out);
    // Sizes are compared first, so memcmp never reads past the shorter of the two.
    if (back.size() != size || std::memcmp(back.data(), data, size) != 0) fail("saved bytes differ", "");
    return 0;
}
