// Writes the seed corpora of the fuzz targets: the default configuration,
// a blank pager, a few sessions that reach F1-F4 and the exit question, and
// configurations followed by texts.
//   fuzz-seeds SESSION_DIR STATE_DIR TEXT_DIR
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cable/buffers.h"
#include "model/encoder.h"
#include "model/record.h"
#include "session_input.h"
#include "sim/state_file.h"

namespace {

using namespace tvx;
using namespace tvx::fuzz;
using Bytes = std::vector<uint8_t>;

// Returns false if the open, the write or the close fails. An existing file of that name is
// overwritten, but the folder must already exist because nothing here creates it.
bool write_seed(const std::string& dir, const std::string& name, const Bytes& bytes)
{
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes before the test of ok, so a short write still closes the file. Its result
    // counts too, since buffered bytes may only reach the disk here.
    return std::fclose(f) == 0 && ok;
}

// The file F3 saves for a record at its defaults.
Bytes default_config()
{
    initram();
    // An empty result fails the size check in main, so no seed is written from a half-filled
    // buffer.
    if (conv_databufout() != ENC_OK) return {};
    deflt5001warray3();
    Bytes b(buffers.databufout.begin(), buffers.databufout.end());
    // The image's 256 bytes plus three arrays of 38 give 370, which is both CONFIG_BYTES and
    // PAGER_BYTES. That lets main pass this result as pager memory too.
    for (const DecoderArray* a : {&buffers.warray1, &buffers.warray2, &buffers.warray3}) b.insert(b.end(), a->begin(), a->end());
    return b;
}

Bytes blank_pager()
{
    const sim::PagerMemory m = sim::blank_pager_memory();
    Bytes b(m.eeprom.begin(), m.eeprom.end());
    for (const auto& a : m.arrays) b.insert(b.end(), a.begin(), a.end());
    return b;
}

Bytes session(uint8_t header, const Bytes& config, const Bytes& pager, const Bytes& keys)
{
    // Byte 1 stays 0 because only the short and long modes use a length. With CONFIG_NONE the
    // config must be empty, or its bytes would be read as pager memory.
    Bytes b = {header, 0};
    b.insert(b.end(), config.begin(), config.end());
    b.insert(b.end(), pager.begin(), pager.end());
    b.insert(b.end(), keys.begin(), keys.end());
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: fuzz-seeds SESSION_DIR STATE_DIR TEXT_DIR\n");
        return 2;
    }
    const std::string sessions = argv[1];
    const std::string states = argv[2];
    const std::string texts = argv[3];
    const Bytes config = default_config();
    const Bytes blank = blank_pager();
    // This check also guards the fixed offsets written into the damaged copy further down.
    if (config.size() != CONFIG_BYTES || blank.size() != PAGER_BYTES) {
        std::fprintf(stderr, "fuzz-seeds: the default configuration did not encode\n");
        return 1;
    }
    const uint8_t full = CONFIG_FULL << 3;
    const Bytes exit_keys = {KEY_ESC, KEY_Y};
    const Bytes load_keys = {TOKEN_LOAD_MACRO, KEY_PGDN, KEY_DOWN, KEY_SPACE, KEY_ESC, KEY_Y};
    const Bytes read_keys = {KEY_F2, KEY_ENTER, KEY_PGDN, KEY_ESC, KEY_Y};
    const Bytes write_keys = {KEY_DIGIT0 + 1, KEY_DIGIT0 + 2, KEY_F1, KEY_ENTER, KEY_F2, KEY_ENTER, TOKEN_SAVE_MACRO};
    // The && chain stops at the first failed write. For read-default the header is 3 << 3 = 24, no
    // file, and the configuration sits in the pager instead; full | 4 selects pager fault 4.
    bool ok = write_seed(sessions, "exit", session(full, config, blank, exit_keys)) &&
              write_seed(sessions, "load-default", session(full, config, blank, load_keys)) &&
              write_seed(sessions, "read-blank", session(full, config, blank, read_keys)) &&
              write_seed(sessions, "read-default", session(CONFIG_NONE << 3, {}, config, read_keys)) &&
              write_seed(sessions, "write-read-save", session(full, config, blank, write_keys)) &&
              write_seed(sessions, "write-stuck-bit", session(full | 4, config, blank, write_keys)) &&
              write_seed(states, "blank", blank) && write_seed(states, "default", config);
    // A file, then a text: a short one, and one with other bytes and a comment.
    const auto with_text = [&](const Bytes& file, const char* text) {
        Bytes b = file;
        // strlen leaves out the terminating zero, so the text runs from byte 370 to the end of the
        // file.
        b.insert(b.end(), text, text + std::strlen(text));
        return b;
    };
    Bytes damaged = config;
    damaged[67] = 9;
    // Offset 111 is 0x6F, the byte that the text below gives as 06F=04.
    damaged[111] = 0x04;
    ok = ok && write_seed(texts, "default-incre2", with_text(config, "# short\nWrite format: INCRE2\n")) &&
         write_seed(texts, "damaged-other-bytes",
                    with_text(damaged, "Hello line 1: 48454C4C4F2020202020202020202020202020202020  # \"HELLO\"\n"
                                       "Other bytes: 06F=04 0F5=01\n")) &&
         write_seed(texts, "blank-set", with_text(blank, "Address 2 PN=2004104"));
    if (!ok) {
        std::perror("fuzz-seeds");
        return 1;
    }
    return 0;
}
