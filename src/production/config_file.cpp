// Configuration files: the name entry on the message line, and the save and
// load sequences of F3 and F4.
//
// A load reads the file once, through one descriptor, and takes it from
// those bytes: a run saving the file at the same time can never give it a
// mix of two versions. A file without the marker every save writes is no
// configuration (a log, a state file of another program, random bytes) and
// is refused before anything is taken from it.
//
// A save never leaves a half-written or emptied file behind: the four parts
// go through one platform replacement that becomes the file only when all of
// it is written and on disk. A load takes a part into its buffer only when
// all of its bytes could be read, so a short file changes nothing (in
// particular not rarray3, whose carried bits the next write sends). Only
// regular files are read or replaced; a FIFO typed as a name is refused, not
// waited on.
#include "production/config_file.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>

#include "model/address_problem.h"
#include "model/config_text.h"
#include "model/decoder.h"
#include "model/encoder.h"
#include "model/image.h"
#include "model/numbering.h"
#include "platform/atomic_replace.h"
#include "platform/file_lock.h"
#include "platform/file_read.h"
#include "platform/path_lookup.h"
#include "model/record_fields.h"
#include "production/config_texts.h"
#include "production/pager_io.h"
#include "production/production_log.h"

namespace tvx {

ConfigLoad config_load;

namespace {

// A typed name and its folders, once looked up ignoring case, keep their
// lengths; the room is for names given by other callers.
constexpr size_t PATH_MAX_LEN = 4096;

size_t count_of(uint8_t howmany) { return howmany == 0 ? 256 : howmany; }

// The lookup of `typed` into a caller's buffer, which a name too long for it does not fit.
platform::PathLookup look_up_name(const char* typed, char* out, size_t out_size)
{
    std::string path;
    std::string why;
    platform::PathLookup lookup = platform::find_path_ignoring_case(typed, path, why);
    if (path.size() + 1 > out_size) lookup = platform::PathLookup::too_long;
    if (lookup == platform::PathLookup::found || lookup == platform::PathLookup::new_name) {
        std::memcpy(out, path.c_str(), path.size() + 1);
    } else if (out_size > 0) {
        out[0] = '\0';
    }
    return lookup;
}

// The file a typed name stands for, every component looked up ignoring case
// (keys arrive upper case, files made by other tools are often lower case).
// False when no file can be meant: nothing typed, a folder missing, or a
// folder holding several names that match ignoring case and none exactly.
bool resolve_name(const char* typed, char* out, size_t out_size)
{
    switch (look_up_name(typed, out, out_size)) {
    case platform::PathLookup::found:
    case platform::PathLookup::new_name:
        return true;
    case platform::PathLookup::missing:
    case platform::PathLookup::ambiguous:
    case platform::PathLookup::empty:
    case platform::PathLookup::too_long:
        break;
    }
    return false;
}

// The hold a replacement hands on to the new file: the save's own lock where
// it took one, else the configuration held for numbering (if that is the file).
platform::HeldFile* hold_for_save() { return config_load.saving.held() ? &config_load.saving : &config_load.held; }

// A run numbering from a configuration holds it from its load to its save
// back: a replacement by anyone else meanwhile would be saved over and lost.
// So a save takes the file's lock first, waiting for it as a load does, and
// keeps it until the new file (locked before it takes the name) is in place.
// The start of the file is read under the lock into `existing`. False, with
// config_load.busy set, when another run kept it; a file that is missing
// or cannot be read is left to the replacement to create or refuse.
bool lock_for_save(const char* path, std::span<uint8_t> existing, size_t& have, bool& longer,
                   void (*before_waiting)())
{
    config_load.busy = 0;
    have = 0;
    longer = false;
    std::string why;
    if (!platform::regular_file_exists(path, why)) return true;
    std::function<void()> told;
    if (before_waiting != nullptr) told = before_waiting;
    switch (config_load.saving.wait_and_read(path, existing, have, longer, why, told, &config_load.held)) {
    case platform::HoldResult::held: return true;
    case platform::HoldResult::busy:
        config_load.busy = 1;
        config_load.busy_holder = config_load.saving.holder();
        config_load.why = BUSY_SAVE_REASON;
        return false;
    case platform::HoldResult::failed:
        have = 0;
        return true;
    }
    return true;
}

// The lock of a save, let go whichever way the save ends.
struct SaveLockScope {
    SaveLockScope() { config_load.save_locked = 1; }
    ~SaveLockScope()
    {
        config_load.saving.release();
        config_load.save_locked = 0;
    }
    SaveLockScope(const SaveLockScope&) = delete;
    SaveLockScope& operator=(const SaveLockScope&) = delete;
};

}  // namespace

uint8_t config_held_elsewhere(const char* name)
{
    char target[PATH_MAX_LEN];
    if (!resolve_name(name, target, sizeof target)) return 0;
    const SaveLockScope locked;
    uint8_t start[1];
    size_t have = 0;
    bool longer = false;
    return lock_for_save(target, start, have, longer, nullptr) ? 0 : 1;
}

namespace {

// "process 4711 on shop1, since 2027-01-02T10:15:02+01:00" for the run that
// holds a file, as far as it is known ("" when not at all), and what to do about it.
void describe_holder(const platform::LockHolder& h, std::string& who, std::string& next)
{
    who.clear();
    next = "wait for it to end or stop it";
    if (h.pid == 0) return;
    who = "process " + std::to_string(h.pid) + " on " + h.host;
    if (h.since != 0) {
        char since[40];
        format_local_seconds(h.since, since, sizeof since);
        who += std::string(", since ") + since;
    }
    // Only a note can name a run of another machine, and nothing here can check it.
    if (!h.on_this_host) who += ", as its note on the file says";
    next = "wait for it to end, or stop it" + (h.on_this_host ? std::string() : " on " + h.host) + ": kill " +
           std::to_string(h.pid);
}

// Why a load found the file in use, on a line of its own (the editor's F4).
void say_load_busy(const platform::LockHolder& holder)
{
    std::string who;
    std::string next;
    describe_holder(holder, who, next);
    if (who.empty()) {
        std::snprintf(config_load.reason, sizeof config_load.reason, "in use by another run");
        return;
    }
    std::snprintf(config_load.reason, sizeof config_load.reason, "in use by another run (%s); %s", who.c_str(),
                  next.c_str());
    std::snprintf(config_load.brief, sizeof config_load.brief, "in use by another run (process %d)",
                  static_cast<int>(holder.pid));
}

}  // namespace

const char* busy_save_reason()
{
    std::string who;
    std::string next;
    describe_holder(config_load.busy_holder, who, next);
    config_load.busy_words = "another run is numbering from it" + (who.empty() ? "" : " (" + who + ")") + "; " + next;
    return config_load.busy_words.c_str();
}

const char* busy_refusal(const char* name)
{
    std::string who;
    std::string next;
    describe_holder(config_load.busy_holder, who, next);
    config_load.busy_words = std::string(name) + " is in use by another run numbering from it" +
                             (who.empty() ? "" : " (" + who + ")") + "; " + next;
    return config_load.busy_words.c_str();
}

uint8_t fileexist(const char* fnamestartadr)
{
    char path[PATH_MAX_LEN];
    if (!resolve_name(fnamestartadr, path, sizeof path)) return 0;
    return platform::regular_file_exists(path, config_load.why) ? 1 : 0;
}

uint8_t savefile(const char* fnamestartadr, const uint8_t* startadr, const char* mode, uint8_t howmany)
{
    platform::Replacement& save = config_load.save;
    if (mode[0] == 'w') {
        if (!save.begin(fnamestartadr, config_load.why)) return 0;
    } else if (!save.under_way() || save.path() != fnamestartadr) {
        return 0;
    }
    return save.append(std::span<const uint8_t>(startadr, count_of(howmany)), config_load.why) ? 1 : 0;
}

// A save of the configuration held for numbering hands the lock on to the new file.
uint8_t finish_savefile() { return config_load.save.commit(config_load.why, hold_for_save()) ? 1 : 0; }

uint8_t replace_whole_file(const char* path, const uint8_t* bytes, size_t size, uint8_t create_only)
{
    config_load.busy = 0;
    if (create_only) {
        // Nothing is replaced, so no run's hold is in the way.
        platform::ReplaceOptions new_file;
        new_file.create_only = true;
        return platform::Replacement::write_whole(path, std::span<const uint8_t>(bytes, size), config_load.why,
                                                  new_file)
                   ? 1
                   : 0;
    }
    // Inside a save the lock is settled already; a second one would wait for ourselves.
    if (config_load.save_locked) {
        return platform::Replacement::write_whole(path, std::span<const uint8_t>(bytes, size), config_load.why, {},
                                                  hold_for_save())
                   ? 1
                   : 0;
    }
    const SaveLockScope locked;
    uint8_t start[1];
    size_t have = 0;
    bool longer = false;
    if (!lock_for_save(path, start, have, longer, nullptr)) return 0;
    return platform::Replacement::write_whole(path, std::span<const uint8_t>(bytes, size), config_load.why, {},
                                              hold_for_save())
               ? 1
               : 0;
}

uint8_t loadfile(const char* fnamestartadr, uint8_t* startadr, int32_t offset, uint8_t howmany)
{
    char path[PATH_MAX_LEN];
    if (!resolve_name(fnamestartadr, path, sizeof path)) return 0;
    // A file that ends early is refused whole rather than padded with 0xFF.
    return platform::read_file_part(path, offset, std::span<uint8_t>(startadr, count_of(howmany)), config_load.why)
               ? 1
               : 0;
}

const char* file_error() { return config_load.why.c_str(); }

namespace {

// What to give where a file is no configuration at all.
void say_what_to_give(char* out, size_t size)
{
    std::snprintf(out, size,
                  "give the %d-byte configuration file (.CFG, as F3 saves it) or a text of \"Label: value\" lines "
                  "(--show CONFIG prints one)",
                  CONFIG_BYTES);
}

// Text a person reads: text characters only, and those past ASCII in whole
// UTF-8 sequences (one the read cut off at its end counts). A blank pager's
// 0xFF bytes are none.
bool plainly_text(const uint8_t* bytes, size_t size)
{
    if (size == 0 || !has_only_text_characters(bytes, size)) return false;
    for (size_t i = 0; i < size;) {
        const uint8_t lead = bytes[i++];
        if (lead < 0x80) continue;
        const int more = lead >= 0xC2 && lead <= 0xDF   ? 1
                         : lead >= 0xE0 && lead <= 0xEF ? 2
                         : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                        : -1;
        if (more < 0) return false;
        for (int k = 0; k < more && i < size; ++k, ++i) {
            if ((bytes[i] & 0xC0) != 0x80) return false;
        }
    }
    return true;
}

// A production log's first line is its header (this version's or an earlier one's), whole.
bool is_production_log(const uint8_t* bytes, size_t size)
{
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::memchr(text, '\n', size) != nullptr && judge_log_start(text, size) != LogStart::foreign;
}

// A configuration that holds a value the pager's firmware takes but the
// editor never lets it hold (address 1 PUBLIC: only a foreign or damaged
// file has one) is refused where it is loaded to be written, in the words a
// text's line is refused in, and with the way to mend it: its text keeps the
// byte under Other bytes, where the operator sets it as the editor would.
bool refuse_held_value(char* reason, size_t reason_size, char* brief, size_t brief_size)
{
    Record decoded;
    decode(buffers.databufin, buffers.rarray1, buffers.rarray2, buffers.rarray3, decoded);
    FieldRef bad{};
    char why[120];
    if (!held_value_refusal(decoded, bad, why, sizeof why)) return false;
    // The file's byte of that field as the editor's value makes it: the
    // image of the record with only that value mended.
    const FieldRow& row = field_row(bad.id);
    Record mended = decoded;
    *row.byte(mended, bad.index) = static_cast<uint8_t>(row.first_only);
    const ConfigBytes file = ConfigImage::read(buffers).to_bytes();
    ConfigBytes as_mended{};
    encode_config(mended, as_mended);
    int at = -1;
    for (int p = 0; p < IMAGE_SIZE && at < 0; ++p) {
        FieldRef owner{};
        if (file[p] != as_mended[p] && image_byte_field(p, file[p] ^ as_mended[p], owner) && owner.id == bad.id &&
            owner.index == bad.index) {
            at = p;
        }
    }
    if (at < 0) {
        std::snprintf(reason, reason_size, "%s", why);
    } else if (config_load.text) {
        std::snprintf(reason, reason_size, "%s; its Other bytes line gives %03X=%02X: make that %03X=%02X", why, at,
                      file[at], at, as_mended[at]);
    } else {
        std::snprintf(reason, reason_size,
                      "%s; --show prints the file as a text whose Other bytes line keeps %03X=%02X: make that "
                      "%03X=%02X and --import the text",
                      why, at, file[at], at, as_mended[at]);
    }
    if (brief != nullptr) {
        char rule[48];
        char value[16];
        std::snprintf(brief, brief_size, "%s, not %s", held_value_rule(bad, rule, sizeof rule),
                      field_value_text(decoded, bad, value, sizeof value));
    }
    return true;
}

}  // namespace

bool held_value_refused(char* reason, size_t reason_size, char* brief, size_t brief_size)
{
    return refuse_held_value(reason, reason_size, brief, brief_size);
}

// The 370 bytes of a binary configuration, its marker checked.
static uint8_t take_binary_config(const uint8_t* bytes, size_t size, char* reason, size_t reason_size, char* brief,
                                  size_t brief_size);

uint8_t take_config_bytes(const uint8_t* bytes, size_t size, uint8_t longer, char* reason, size_t reason_size,
                          char* brief, size_t brief_size)
{
    config_load.text = 0;
    // A binary file of the whole size with its marker is never read as text;
    // anything else without control bytes is a configuration text.
    const bool binary = size >= static_cast<size_t>(CONFIG_BYTES) && bytes[IMG_MARKER] == IMG_MARKER_VALUE;
    if (!binary && size > 0 && is_config_text(bytes, size)) {
        ConfigBytes file{};
        TextRefusal refusal;
        // A file longer than the bytes read is longer than any text: the text's check names the line.
        if (!config_from_text(reinterpret_cast<const char*>(bytes), size, file, refusal) ||
            (longer && size <= CONFIG_TEXT_MAX)) {
            if (longer && size <= CONFIG_TEXT_MAX) {
                std::snprintf(reason, reason_size, "longer than any configuration text");
            } else if (refusal.line > 0) {
                std::snprintf(reason, reason_size, "line %d: %s", refusal.line, refusal.reason);
                if (brief != nullptr && size > CONFIG_TEXT_MAX) {
                    std::snprintf(brief, brief_size, "line %d: longer than any configuration text", refusal.line);
                }
            } else {
                std::snprintf(reason, reason_size, "%s", refusal.reason);
            }
            return 0;
        }
        if (!take_binary_config(file.data(), file.size(), reason, reason_size, nullptr, 0)) return 0;
        config_load.text = 1;
        return 1;
    }
    // A text with a byte no text holds would otherwise be taken for a binary file that ends early.
    if (TextRefusal stray; !binary && stray_control_byte(bytes, size, stray)) {
        std::snprintf(reason, reason_size, "line %d: %s", stray.line, stray.reason);
        if (brief != nullptr) std::snprintf(brief, brief_size, "line %d: a byte no text holds", stray.line);
        return 0;
    }
    return take_binary_config(bytes, size, reason, reason_size, brief, brief_size);
}

static uint8_t take_binary_config(const uint8_t* bytes, size_t size, char* reason, size_t reason_size, char* brief,
                                  size_t brief_size)
{
    char give[160];
    say_what_to_give(give, sizeof give);
    // Text of any length without the marker: a log, a list, or a configuration text whose first line went wrong.
    const bool marked = size >= static_cast<size_t>(CONFIG_BYTES) && bytes[IMG_MARKER] == IMG_MARKER_VALUE;
    if (!marked && plainly_text(bytes, size)) {
        if (is_production_log(bytes, size)) {
            std::snprintf(reason, reason_size,
                          "the production log (its first line is the log's header), not a configuration: it goes to "
                          "--log, and --report reads it; %s",
                          give);
            if (brief != nullptr) std::snprintf(brief, brief_size, "the production log: it goes to --log");
        } else {
            std::snprintf(reason, reason_size, "not a configuration text: its first line is no \"Label: value\" line; %s",
                          give);
            if (brief != nullptr) std::snprintf(brief, brief_size, "not a configuration text (its first line)");
        }
        return 0;
    }
    if (size < static_cast<size_t>(CONFIG_BYTES)) {
        std::snprintf(reason, reason_size, "the file ends early (%zu of %d bytes); %s", size, CONFIG_BYTES, give);
        if (brief != nullptr) std::snprintf(brief, brief_size, "the file ends early (%zu of %d bytes)", size, CONFIG_BYTES);
        return 0;
    }
    if (bytes[IMG_MARKER] != IMG_MARKER_VALUE) {
        std::snprintf(reason, reason_size, "not a configuration file: byte %d is 0x%02X, not 0x%02X; %s", IMG_MARKER,
                      bytes[IMG_MARKER], IMG_MARKER_VALUE, give);
        if (brief != nullptr) {
            std::snprintf(brief, brief_size, "not a configuration file: byte %d is 0x%02X", IMG_MARKER,
                          bytes[IMG_MARKER]);
        }
        return 0;
    }
    ConfigImage::from_bytes(std::span<const uint8_t, CONFIG_BYTES>(bytes, CONFIG_BYTES)).put_read(buffers);
    return 1;
}

uint8_t load_config_file(const char* name, ConfigHold hold, void (*before_waiting)())
{
    config_load.busy = 0;
    config_load.reason[0] = '\0';
    config_load.brief[0] = '\0';
    config_load.size = 0;
    config_load.longer = 0;
    char path[PATH_MAX_LEN];
    auto refuse = [](const char* why) {
        std::snprintf(config_load.reason, sizeof config_load.reason, "%s", why);
        return uint8_t{0};
    };
    if (!resolve_name(name, path, sizeof path)) return refuse(file_failure_reason(name));

    size_t have = 0;
    bool longer = false;
    const std::span<uint8_t> room(config_load.bytes, sizeof config_load.bytes);
    std::string why;
    if (hold == ConfigHold::none) {
        if (!platform::read_file_once(path, room, have, longer, why)) return refuse(why.c_str());
    } else {
        std::function<void()> told;
        if (before_waiting != nullptr) told = before_waiting;
        // The file held already is read again through the held descriptor.
        switch (config_load.candidate.wait_and_read(path, room, have, longer, why, told, &config_load.held)) {
        case platform::HoldResult::held: break;
        case platform::HoldResult::busy:
            config_load.busy = 1;
            config_load.busy_holder = config_load.candidate.holder();
            say_load_busy(config_load.busy_holder);
            return 0;
        case platform::HoldResult::failed: return refuse(why.c_str());
        }
    }
    config_load.size = have;
    config_load.longer = longer ? 1 : 0;
    // A load that holds the file loads it to be written (F4, the editor's
    // FILE, --write, --batch): a value the editor would never give it is
    // refused here, before the record or the buffers change.
    const Buffers kept = buffers;
    if (!take_config_bytes(config_load.bytes, have, config_load.longer, config_load.reason,
                           sizeof config_load.reason, config_load.brief, sizeof config_load.brief) ||
        (hold != ConfigHold::none && refuse_held_value(config_load.reason, sizeof config_load.reason,
                                                       config_load.brief, sizeof config_load.brief))) {
        buffers = kept;
        if (hold != ConfigHold::none) drop_config_candidate();
        return 0;
    }
    if (hold == ConfigHold::numbering) keep_config_candidate();
    config_load.opened = OpenConfig{};
    config_load.opened.name = name;
    config_load.opened.path = path;
    config_load.opened.journal = std::string(path) + ".refs";
    if (!platform::file_owner(path, config_load.opened.owner, why)) config_load.opened.owner = UINT32_MAX;
    config_load.opened.text = config_load.text != 0;
    return 1;
}

const OpenConfig& opened_config() { return config_load.opened; }

bool open_config_name(const char* name, OpenConfig& out, std::string& why)
{
    char path[PATH_MAX_LEN];
    if (!resolve_name(name, path, sizeof path)) {
        why = file_failure_reason(name);
        return false;
    }
    out = OpenConfig{};
    out.name = name;
    out.path = path;
    out.journal = out.path + ".refs";
    std::string ignored;
    if (!platform::file_owner(path, out.owner, ignored)) out.owner = UINT32_MAX;
    return true;
}

uint8_t save_config_back(const OpenConfig& config)
{
    // A text stays a text, so it can still be read and kept under version control.
    return config.text ? save_config_text(config.path.c_str()) : save_config_file(config.path.c_str());
}

// A candidate that read the file held already holds nothing itself: the hold stays.
void keep_config_candidate()
{
    if (config_load.candidate.held()) config_load.held = std::move(config_load.candidate);
}

void drop_config_candidate() { config_load.candidate.release(); }

void hold_config_while_numbering()
{
    // Only a batch that numbers needs the file to itself.
    if (!incrementing_format()) release_config_hold();
}

void release_config_hold()
{
    config_load.candidate.release();
    config_load.held.release();
}

uint8_t config_is_held() { return config_load.held.held() ? 1 : 0; }

const char* address_refusal(uint8_t encoded)
{
    describe_address_problem(address_problem_of(encoded), record, config_load.address_reason,
                             sizeof config_load.address_reason);
    return config_load.address_reason;
}

uint8_t save_config_file(const char* name, uint8_t create_only, void (*before_waiting)())
{
    config_load.busy = 0;
    // Addresses that do not encode leave no image to save: writing the
    // buffer anyway would replace the file with one no load takes.
    const uint8_t encoded = conv_databufout();
    if (encoded != ENC_OK) {
        config_load.why = address_refusal(encoded);
        return 0;
    }
    deflt5001warray3();
    char target[PATH_MAX_LEN];
    if (!resolve_name(name, target, sizeof target)) return 0;
    const SaveLockScope locked;
    if (!create_only) {
        // A configuration text saved over stays a text (kept under version
        // control, it would otherwise turn binary behind the shop's back).
        uint8_t existing[CONFIG_READ_MAX];
        size_t have = 0;
        bool longer = false;
        if (!lock_for_save(target, existing, have, longer, before_waiting)) return 0;
        if (have > 0 && !longer && is_config_text(existing, have)) return save_config_text(target, existing, have);
    }
    // The image and the arrays as they would be written, in the one layout of a configuration file.
    platform::ReplaceOptions new_file;
    new_file.create_only = create_only != 0;
    const ConfigBytes bytes = ConfigImage::written(buffers).to_bytes();
    const bool ok = config_load.save.begin(target, config_load.why, new_file) &&
                    config_load.save.append(bytes, config_load.why) && finish_savefile();
    if (!ok) config_load.save.abandon();
    return ok ? 1 : 0;
}

// Why a name cannot be read or replaced: the lookup's answer when no file
// could be meant, else the file layer's reason.
const char* file_failure_reason(const char* name)
{
    char path[PATH_MAX_LEN];
    switch (look_up_name(name, path, sizeof path)) {
    case platform::PathLookup::missing: return "a folder on the way does not exist";
    case platform::PathLookup::ambiguous: return "several names match it ignoring case, none exactly";
    case platform::PathLookup::empty: return "no name given";
    case platform::PathLookup::too_long: return "name too long";
    case platform::PathLookup::new_name:
    case platform::PathLookup::found: break;
    }
    return file_error();
}

}  // namespace tvx
