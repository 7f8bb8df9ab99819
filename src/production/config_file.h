// Configuration files: 370 bytes (model/config_image.h), or their text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>
#include <string>

#include "platform/atomic_replace.h"
#include "platform/file_lock.h"

namespace tvx {

// The most of a file a load reads; a binary configuration needs its first
// 370 bytes, the rest is room for forms that are longer.
inline constexpr size_t CONFIG_READ_MAX = 65536;

// How a load treats the lock of the file it reads.
enum class ConfigHold : uint8_t {
    none,          // read it, keep nothing (--show, --verify)
    numbering,     // lock it and keep the lock while it numbers a batch (an incrementing format)
    candidate,     // lock it as for numbering, but keep the lock only at keep_config_candidate()
};

// A configuration as a run has opened it: the name as the operator gave
// it, the file it stands for (every component looked up ignoring case, once),
// the journal beside it, its owner and its form. Every step after the load
// (the journal, the save-back, a numbered write) takes this, never the name.
struct OpenConfig {
    std::string name;                // as given, for messages
    std::string path;                // the file
    std::string journal;             // the journal beside it: path + ".refs"
    uint32_t owner = UINT32_MAX;     // the file's owner; UINT32_MAX when it could not be looked at
    bool text = false;               // it was a configuration text: saved back as one
};

// The configuration files' state: the last load (the file's bytes as read
// through its one descriptor, and why it was refused), the save that
// savefile started, the configuration held for numbering, the lock a
// candidate load took, and why the last file operation failed. A
// default-constructed value holds nothing, as at program start.
struct ConfigLoad {
    uint8_t bytes[CONFIG_READ_MAX];
    size_t size = 0;         // bytes read
    uint8_t longer = 0;      // the file goes on past them
    uint8_t busy = 0;        // refused because another run holds the file
    uint8_t text = 0;        // the file was a configuration text
    char reason[512] = "";   // why the last load failed, one line
    char brief[64] = "";     // the reason in short where it is long, for a line of the editor; else ""
    char address_reason[200] = "";   // the words address_refusal() gives
    OpenConfig opened;               // the configuration the last load opened
    platform::Replacement save;
    platform::HeldFile held;         // held for numbering
    platform::HeldFile candidate;    // a load's lock waiting to be kept
    platform::HeldFile saving;       // the lock a save of a file not held takes for the replacement
    uint8_t save_locked = 0;         // 1 while a save has its lock settled (in `saving`, or the file is held)
    std::string why;                 // why the last file operation failed
    std::string busy_words;          // what busy_refusal() gives
    platform::LockHolder busy_holder;    // who held the file the last load or save found in use
};
extern ConfigLoad config_load;

// 1 if the name (looked up ignoring case) is a regular file that can be opened for reading, else 0.
uint8_t fileexist(const char* fnamestartadr);
// Writes howmany bytes (0 for 256) from startadr: mode "wb" starts replacing the file, "ab" appends
// to the replacement started; 1 on success. The file changes only at finish_savefile().
uint8_t savefile(const char* fnamestartadr, const uint8_t* startadr, const char* mode, uint8_t howmany);
// Puts what savefile wrote in place of the file, all at once; 1 on success, 0 with the old file kept.
uint8_t finish_savefile();
// Replaces the file `path` (looked up already) by `size` bytes all at once, as finish_savefile puts a
// save in place (the configuration held for numbering stays held); 1 on success, else 0 with the old
// file kept and file_error() saying why. A file another run numbers from (and so holds) is waited
// for as a load waits; still held, it is never replaced: 0 with config_load.busy set. With
// `create_only` a file of that name is never replaced, as save_config_file's (file_error() "exists").
uint8_t replace_whole_file(const char* path, const uint8_t* bytes, size_t size, uint8_t create_only = 0);
// Reads howmany bytes (0 for 256) from offset of the regular file into startadr; 1 on success.
uint8_t loadfile(const char* fnamestartadr, uint8_t* startadr, int32_t offset, uint8_t howmany);
// Why the last fileexist, savefile, finish_savefile, replace_whole_file, loadfile or save_config_file
// failed, one line.
const char* file_error();
// Why `name` could not be loaded or saved just now: the lookup's answer when
// no file could be meant (a missing folder, an ambiguous name), else file_error().
const char* file_failure_reason(const char* name);
// Loads a configuration file into databufin and rarray1-3 as F4 does: the
// file is read once, through one descriptor, then taken from its bytes. On
// a refusal nothing of the record or the buffers changes, config_load.reason
// says why, and config_load.busy tells a file in use by another run. With
// ConfigHold::numbering the file is locked before it is read and stays held
// (any earlier hold let go) until hold_config_while_numbering() has seen the
// decoded record; on a refusal a hold from an earlier load stays as it was.
// With ConfigHold::candidate the new lock waits for keep_config_candidate()
// or drop_config_candidate(), and until then any earlier hold stays. When
// another run holds the file, `before_waiting` (if any) is called once
// before the load waits for it.
uint8_t load_config_file(const char* name, ConfigHold hold = ConfigHold::none, void (*before_waiting)() = nullptr);
// The configuration the last successful load opened.
const OpenConfig& opened_config();
// `name` resolved as a load resolves it, for a file about to be saved there
// (the editor's F3); false with `why` when no file can be meant.
bool open_config_name(const char* name, OpenConfig& out, std::string& why);
// Saves the record back over an opened configuration in its form (a text
// stays a text); 1 on success, else 0 with file_error() saying why.
uint8_t save_config_back(const OpenConfig& config);

// Keeps the lock of a load with ConfigHold::candidate in place of any earlier hold.
void keep_config_candidate();
// Lets go of the lock of a load with ConfigHold::candidate; any earlier hold stays.
void drop_config_candidate();
// Takes a configuration file's bytes into databufin and rarray1-3; 1 on
// success, else 0 with `reason` set and nothing changed. Every form a
// configuration file can have is told apart here, by content. Where the
// reason is too long for a line of the editor, `brief` (if given) gets it in
// short, else it is left as it was.
uint8_t take_config_bytes(const uint8_t* bytes, size_t size, uint8_t longer, char* reason, size_t reason_size,
                          char* brief = nullptr, size_t brief_size = 0);
// Once the loaded record is decoded: keeps the hold only while it numbers a
// batch (an incrementing format).
void hold_config_while_numbering();
// Lets go of the configuration held for numbering, once its batch is saved back.
void release_config_hold();
// 1 while a configuration is held for numbering.
uint8_t config_is_held();
// Saves the record to a configuration file as F3 does (encoded, then the fixed bits of array 3,
// so the carried bits are 0), replacing it all at once; 1 on success, else 0 with the old file kept.
// Addresses that do not encode are never saved (file_error() names the address and the fault).
// A configuration text it replaces stays a text: that text with its values brought up to date.
// With `create_only` a file of that name is never replaced: the save fails (file_error() "exists") when
// the name is taken at the moment the new file would take it, so of two saves racing for one new name one fails.
// A file another run holds is waited for as a load waits (`before_waiting`, if any, called once before
// the wait) and, still held, left as it is: 0 with config_load.busy set.
uint8_t save_config_file(const char* name, uint8_t create_only = 0, void (*before_waiting)() = nullptr);
// 1 when another run holds the file `name` (numbering from it) for the whole of the hold wait, with
// config_load.busy set; the lock taken to find out is let go at once. For a refusal before the cable:
// the save itself still waits and refuses on its own.
uint8_t config_held_elsewhere(const char* name);
// Why a file another run holds was refused, for the command line: "NAME is in use by another run
// numbering from it (process 4711 on shop1, since 2027-01-02T10:15:02+01:00); wait for it to end,
// or stop it: kill 4711", naming that run as far as config_load.busy_holder knows it, else
// "...numbering from it; wait for it to end or stop it" (its first words are those of earlier versions).
const char* busy_refusal(const char* name);
// The same where the name is on the line already (the editor's F3): "another run is numbering from
// it (process 4711 on shop1, since ...); wait for it to end, or stop it: kill 4711".
const char* busy_save_reason();
// Its words where nothing is known of that run.
inline constexpr const char* BUSY_SAVE_REASON = "another run is numbering from it; wait for it to end or stop it";
// Whether the configuration in the read buffers holds a value the editor never lets it hold
// (address 1 PUBLIC), refused then in a text line's words with the way to mend it in `reason`
// and the editor's short form in `brief` (either may be nullptr with size 0).
bool held_value_refused(char* reason, size_t reason_size, char* brief, size_t brief_size);
// Why addresses that encoded to `encoded` (not ENC_OK) cannot be saved or written, naming the address.
const char* address_refusal(uint8_t encoded);
}  // namespace tvx
