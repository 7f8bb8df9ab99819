// Configuration files: the name entry on the message line, and the save and
// load sequences of F3 and F4.
//
// A save never leaves a half-written or emptied file behind: the four parts go
// to a temporary file beside the target, every write and the close are
// checked, the file is flushed to disk and renamed over the target. A load
// takes a part into its buffer only when all of its bytes could be read, so a
// short file changes nothing (in particular not rarray3, whose carried bits
// the next write sends).
#include "shell/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/decoder.h"
#include "model/encoder.h"
#include "model/image.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "screen/cursor.h"
#include "screen/editor_state.h"
#include "screen/message.h"
#include "screen/paint.h"

namespace tvx {

char filename[43];
uint8_t filedigit = 0;

namespace {

constexpr int NAME_COLUMN = 36;   // the name stands right after the 34-character prompt
constexpr int NAME_ROW = 24;
constexpr int NAME_LAST = 41;     // last position a character can take

// Room for a directory part, the name and a temporary suffix.
constexpr size_t PATH_MAX_LEN = 4096;

size_t count_of(uint8_t howmany) { return howmany == 0 ? 256 : howmany; }

// The file a typed name stands for: the name itself when a file of exactly
// that name exists or none matches ignoring case; otherwise the one file of
// its directory whose name matches ignoring case (keys arrive upper case,
// files made by other tools are often lower case). Two or more such files
// are ambiguous, and the typed name is used as it stands.
void resolve_name(const char* typed, char* out, size_t out_size)
{
    std::snprintf(out, out_size, "%s", typed);
    struct stat st {};
    if (typed[0] == '\0' || lstat(typed, &st) == 0) return;

    const char* slash = std::strrchr(typed, '/');
    const char* base = slash ? slash + 1 : typed;
    char dir[PATH_MAX_LEN];
    if (slash) {
        std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - typed + 1), typed);
    } else {
        std::snprintf(dir, sizeof dir, ".");
    }
    if (base[0] == '\0') return;

    DIR* d = opendir(dir);
    if (!d) return;
    char found[256] = "";
    int matches = 0;
    while (const dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, base) == 0) {
            if (++matches == 1) std::snprintf(found, sizeof found, "%s", e->d_name);
        }
    }
    closedir(d);
    if (matches == 1) {
        std::snprintf(out, out_size, "%.*s%s", static_cast<int>(base - typed), typed, found);
    }
}

// The mode a new file gets: that of the file it replaces, else 0666 less the umask.
mode_t mode_for_new_file(const char* target)
{
    struct stat st {};
    if (stat(target, &st) == 0) return st.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool fsync_path(const char* path, int flags)
{
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

// Writes the image and the three arrays to `target` through a temporary
// file; 1 on success, 0 with the target untouched on any failure.
uint8_t save_config_atomically(const char* target)
{
    char temp[PATH_MAX_LEN];
    if (std::snprintf(temp, sizeof temp, "%s.tmp-XXXXXX", target) >= static_cast<int>(sizeof temp)) {
        return 0;
    }
    const int fd = mkstemp(temp);
    if (fd < 0) return 0;
    const bool mode_ok = fchmod(fd, mode_for_new_file(target)) == 0;
    close(fd);

    bool ok = mode_ok && savefile(temp, databufout, "wb", 0) && savefile(temp, warray1, "ab", ARRAY_SIZE) &&
              savefile(temp, warray2, "ab", ARRAY_SIZE) && savefile(temp, warray3, "ab", ARRAY_SIZE);
    ok = ok && fsync_path(temp, O_RDONLY);
    ok = ok && std::rename(temp, target) == 0;
    if (!ok) {
        unlink(temp);
        return 0;
    }
    // Make the rename itself durable; the new file is complete either way.
    char dir[PATH_MAX_LEN];
    const char* slash = std::strrchr(target, '/');
    if (slash) {
        std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - target + 1), target);
    } else {
        std::snprintf(dir, sizeof dir, ".");
    }
    fsync_path(dir, O_RDONLY | O_DIRECTORY);
    return 1;
}

void start_name_entry(uint8_t prompt)
{
    dispcommsg(prompt);
    std::memset(filename, 0, sizeof filename);
    filedigit = 0;
}

}  // namespace

void inputfilename()
{
    const uint8_t ch = keycode & 0xFF;
    if (keycode == platform::BIOS_ESC) {
        dispcommsg(1);
        work = 0;
    } else if (ch >= 0x20 && ch <= 0x7E) {
        filename[filedigit] = static_cast<char>(ch);
        con_putc(ch);
        ror_smoddig(&filedigit, NAME_LAST, 'R');
        if (filedigit == 0) con_goto(NAME_COLUMN, NAME_ROW);
    } else if (keycode == platform::BIOS_LEFT || keycode == platform::BIOS_BACKSPACE) {
        ror_smoddig(&filedigit, NAME_LAST, 'L');
        con_goto(NAME_COLUMN + filedigit, NAME_ROW);
    } else if (keycode == platform::BIOS_RIGHT) {
        ror_smoddig(&filedigit, NAME_LAST, 'R');
        con_goto(NAME_COLUMN + filedigit, NAME_ROW);
    }
}

uint8_t fileexist(const char* fnamestartadr)
{
    char path[PATH_MAX_LEN];
    resolve_name(fnamestartadr, path, sizeof path);
    if (path[0] == '\0') return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

uint8_t savefile(const char* fnamestartadr, const uint8_t* startadr, const char* mode, uint8_t howmany)
{
    if (fnamestartadr[0] == '\0') return 0;
    std::FILE* f = std::fopen(fnamestartadr, mode);
    if (!f) return 0;
    bool ok = true;
    for (size_t i = 0; i < count_of(howmany) && ok; ++i) ok = std::fputc(startadr[i], f) != EOF;
    ok = std::fclose(f) == 0 && ok;
    return ok ? 1 : 0;
}

uint8_t loadfile(const char* fnamestartadr, uint8_t* startadr, int32_t offset, uint8_t howmany)
{
    char path[PATH_MAX_LEN];
    resolve_name(fnamestartadr, path, sizeof path);
    if (path[0] == '\0') return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    uint8_t part[256];
    const size_t count = count_of(howmany);
    bool ok = std::fseek(f, offset, SEEK_SET) == 0;
    for (size_t i = 0; i < count && ok; ++i) {
        const int c = std::fgetc(f);
        ok = c != EOF;
        part[i] = static_cast<uint8_t>(c);
    }
    std::fclose(f);
    // A file that ends early is refused whole rather than padded with 0xFF.
    if (!ok) return 0;
    std::memcpy(startadr, part, count);
    return 1;
}

void comsave()
{
    dispcommsg(8);
    conv_databufout();
    deflt5001warray3();
    color(2);
    char target[PATH_MAX_LEN];
    resolve_name(filename, target, sizeof target);
    const uint8_t ok = target[0] != '\0' && save_config_atomically(target);
    con_printf("%s", ok ? "ok!" : "write file error!");
    commode = 4;
    color(1);
}

void comchkcs()
{
    conv_databufin();
    dispconfig();
    dispcommsg(1);
    work = 0;
}

// The first steps of the save and load commands, used by the command flow.
void begin_save_name() { start_name_entry(7); }
void begin_load_name() { start_name_entry(10); }

}  // namespace tvx
