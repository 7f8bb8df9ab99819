// The journal is text, so a person can read what an order stands at; it is
// read through one descriptor that never follows a link nor waits on a
// FIFO, and taken only from a regular file of this user or of the
// configuration's owner: in a shared folder, a journal planted by someone
// else would hand this run its numbers.
#include "production/journal.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <string.h>
#include <unistd.h>
#include <vector>

#include "model/decoder.h"
#include "model/encoder.h"
#include "model/numbering_reach.h"
#include "model/address_problem.h"
#include "model/record.h"
#include "cable/buffers.h"
#include "platform/file_read.h"
#include "platform/record_file.h"
#include "production/config_file.h"
#include "production/config_texts.h"
#include "production/pager_io.h"
#include "production/production_log.h"

namespace tvx {

BatchRefsState batch_refs;

namespace {

constexpr char TAG[] = "torvexa-prog-journal 3";
// The step form of the last version: references, the addresses CONFIG held, one step.
constexpr char TAG_V2[] = "torvexa-prog-journal 2";
// The one-line form before it: references and addresses, no step.
constexpr char TAG_V1[] = "torvexa-prog-references 1";

constexpr const char* STEP_NAMES[] = {"ready", "writing", "verified"};
constexpr const char* STATE_NAMES[] = {"writing", "verified", "interrupted", "free"};

// Printf-checked, as every format here is a literal.
void say(char (&out)[BATCH_REFS_TEXT_MAX], const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(char (&out)[BATCH_REFS_TEXT_MAX], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, sizeof out, format, args);
    va_end(args);
}

void add_notice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void add_notice(const char* format, ...)
{
    const size_t n = std::strlen(batch_refs.notice);
    if (n > 0 && n + 2 < sizeof batch_refs.notice) {
        std::snprintf(batch_refs.notice + n, sizeof batch_refs.notice - n, "\n");
    }
    const size_t m = std::strlen(batch_refs.notice);
    va_list args;
    va_start(args, format);
    std::vsnprintf(batch_refs.notice + m, sizeof batch_refs.notice - m, format, args);
    va_end(args);
}

void append(char (&out)[BATCH_REFS_TEXT_MAX], const char* text)
{
    const size_t n = std::strlen(out);
    std::snprintf(out + n, sizeof out - n, "%s", text);
}

bool seven_digits(const char* text, size_t length)
{
    if (length != 7) return false;
    for (size_t i = 0; i < 7; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// One word of a line: up to a space, a tab or the line's end.
struct Words {
    const char* at;
    const char* end;
    char separator;
    bool next(std::string& word)
    {
        if (at == nullptr || at > end) return false;
        const char* stop = at;
        while (stop < end && *stop != separator) ++stop;
        word.assign(at, static_cast<size_t>(stop - at));
        at = stop < end ? stop + 1 : end + 1;
        return true;
    }
};

bool number_of(const std::string& word, uint64_t& value, uint64_t max)
{
    if (word.empty() || word.size() > 20) return false;
    value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > max) return false;
    }
    return true;
}

bool four_addresses(Words& words, char (&out)[4][8])
{
    std::string w;
    for (auto& a : out) {
        if (!words.next(w) || !seven_digits(w.c_str(), w.size())) return false;
        std::memcpy(a, w.c_str(), 8);
    }
    return true;
}

bool take_frames_and_refs(const unsigned (&frames)[4], const char (&refs)[3][8], Numbering& n)
{
    for (unsigned f : frames) {
        if (f > 7) return false;
    }
    for (const char* r : refs) {
        if (!seven_digits(r, std::strlen(r))) return false;
    }
    n = Numbering{};
    n.frame0 = static_cast<uint16_t>(frames[0]);
    n.jump_frame1 = static_cast<uint16_t>(frames[1]);
    n.jump_frame2 = static_cast<uint16_t>(frames[2]);
    n.jump_frame3 = static_cast<uint16_t>(frames[3]);
    std::memcpy(n.fix_pub_addr1, refs[0], 8);
    std::memcpy(n.fix_pub_addr2, refs[1], 8);
    std::memcpy(n.fix_pub_addr3, refs[2], 8);
    return true;
}

void copy_addresses(char (&to)[4][8], const char (&from)[4][8]) { std::memcpy(to, from, sizeof to); }

void record_addresses(char (&to)[4][8], const Record& r)
{
    for (int a = 0; a < 4; ++a) std::snprintf(to[a], 8, "%.7s", r.address[a].pn);
}

void put_addresses(Record& r, const char (&from)[4][8])
{
    for (int a = 0; a < 4; ++a) std::memcpy(r.address[a].pn, from[a], 8);
}

// The addresses one advance after `from`, in the record's write format.
void advanced(const char (&from)[4][8], const Numbering& n, char (&to)[4][8])
{
    Record r = record;
    put_addresses(r, from);
    update_all_addr(r, n);
    record_addresses(to, r);
}

// The earlier forms, taken up as an order: its first pager the one the journal names.
bool parse_earlier(const char* text, BatchJournal& journal)
{
    unsigned frames[4] = {};
    char refs[3][8] = {};
    char addresses[4][8] = {};
    int step = 0;
    if (std::strncmp(text, TAG_V1, sizeof TAG_V1 - 1) == 0) {
        char tag[32] = {};
        int used = 0;
        const int fields = std::sscanf(text, "%24s %*s %u %u %u %u %7s %7s %7s %7s %7s %7s %7s%n", tag, &frames[0],
                                       &frames[1], &frames[2], &frames[3], refs[0], refs[1], refs[2], addresses[0],
                                       addresses[1], addresses[2], addresses[3], &used);
        // Its line and nothing after it.
        if (fields != 12 || std::strcmp(text + used, "\n") != 0) return false;
    } else {
        if (std::strncmp(text, TAG_V2, sizeof TAG_V2 - 1) != 0 || text[sizeof TAG_V2 - 1] != '\n') return false;
        char name[12] = {};
        char end = 0;
        int used = 0;
        const int fields = std::sscanf(text + sizeof TAG_V2,
                                       "step %11s\nframes %u %u %u %u\nreferences %7s %7s %7s\n"
                                       "addresses %7s %7s %7s %7s%c%n",
                                       name, &frames[0], &frames[1], &frames[2], &frames[3], refs[0], refs[1],
                                       refs[2], addresses[0], addresses[1], addresses[2], addresses[3], &end, &used);
        if (fields != 13 || end != '\n' || text[sizeof TAG_V2 + used] != '\0') return false;
        step = -1;
        for (int s = 0; s < 3; ++s) {
            if (std::strcmp(name, STEP_NAMES[s]) == 0) step = s;
        }
        if (step < 0) return false;
    }
    for (const char* a : addresses) {
        if (!seven_digits(a, std::strlen(a))) return false;
    }
    journal = BatchJournal{};
    if (!take_frames_and_refs(frames, refs, journal.refs)) return false;
    copy_addresses(journal.first, addresses);
    journal.earlier_form = 1;
    if (step == 0) {
        copy_addresses(journal.next_addresses, addresses);
        return true;
    }
    // "writing" or "verified": that pager is the order's first, its run gone.
    JournalEntry& entry = journal.entries[journal.entry_count++];
    entry.sequence = 0;
    entry.state = step == 1 ? EntryState::writing : EntryState::verified;
    copy_addresses(entry.addresses, addresses);
    journal.next = 1;
    advanced(addresses, journal.refs, journal.next_addresses);
    // CONFIG held that pager while it was written, and the next after it verified.
    journal.config_max = step == 2 ? 1 : 0;
    return true;
}

// FNV-1a over the journal's lines before its check line: a rewrite cut
// short at a page boundary leaves new lines before old ones, which no
// longer match their check.
uint32_t text_check(const char* text, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<uint8_t>(text[i])) * 16777619u;
    return h;
}

bool parse_journal(const char* text, size_t size, BatchJournal& journal)
{
    if (std::strncmp(text, TAG, sizeof TAG - 1) != 0 || text[sizeof TAG - 1] != '\n') {
        return parse_earlier(text, journal);
    }
    journal = BatchJournal{};
    const char* at = text + sizeof TAG;
    const char* end_of_text = text + size;
    bool have[7] = {};
    bool ended = false;
    bool checked = false;
    while (at < end_of_text && !ended) {
        const char* line_end = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end_of_text - at)));
        if (line_end == nullptr) return false;
        const bool tabbed = std::strncmp(at, "pager\t", 6) == 0;
        Words words{at, line_end, tabbed ? '\t' : ' '};
        std::string key;
        std::string w;
        uint64_t v = 0;
        words.next(key);
        if (key == "frames" || key == "references") {
            // Both on their lines, taken together below.
            if (key == "frames") {
                unsigned frames[4] = {};
                for (auto& f : frames) {
                    if (!words.next(w) || !number_of(w, v, 7)) return false;
                    f = static_cast<unsigned>(v);
                }
                journal.refs.frame0 = static_cast<uint16_t>(frames[0]);
                journal.refs.jump_frame1 = static_cast<uint16_t>(frames[1]);
                journal.refs.jump_frame2 = static_cast<uint16_t>(frames[2]);
                journal.refs.jump_frame3 = static_cast<uint16_t>(frames[3]);
                have[0] = true;
            } else {
                char refs[3][8] = {};
                for (auto& r : refs) {
                    if (!words.next(w) || !seven_digits(w.c_str(), w.size())) return false;
                    std::memcpy(r, w.c_str(), 8);
                }
                std::memcpy(journal.refs.fix_pub_addr1, refs[0], 8);
                std::memcpy(journal.refs.fix_pub_addr2, refs[1], 8);
                std::memcpy(journal.refs.fix_pub_addr3, refs[2], 8);
                have[1] = true;
            }
        } else if (key == "config") {
            if (!four_addresses(words, journal.config)) return false;
            if (!words.next(w) || w != "before") return false;
            const char* mark = words.at;
            std::string rest;
            if (!words.next(rest)) return false;
            if (rest == "-") {
                std::memset(journal.config_before, 0, sizeof journal.config_before);
            } else {
                Words again{mark, line_end, ' '};
                if (!four_addresses(again, journal.config_before)) return false;
            }
        } else if (key == "first") {
            if (!four_addresses(words, journal.first)) return false;
            have[2] = true;
        } else if (key == "order") {
            if (!words.next(w)) return false;
            if (w != "-") {
                if (!number_of(w, v, 1'000'000) || v == 0) return false;
                journal.order_size = static_cast<uint32_t>(v);
            }
            if (!words.next(w) || (w != "reuse" && w != "discard")) return false;
            journal.reuse = w == "reuse" ? ReuseRule::reuse : ReuseRule::discard;
            have[3] = true;
        } else if (key == "next") {
            if (!words.next(w) || !number_of(w, v, UINT32_MAX - 1)) return false;
            journal.next = static_cast<uint32_t>(v);
            if (!four_addresses(words, journal.next_addresses)) return false;
            have[4] = true;
        } else if (key == "counts") {
            if (!words.next(w) || !number_of(w, v, UINT32_MAX - 1)) return false;
            journal.verified = static_cast<uint32_t>(v);
            if (!words.next(w) || !number_of(w, v, UINT32_MAX - 1)) return false;
            journal.failed = static_cast<uint32_t>(v);
            have[5] = true;
        } else if (key == "last") {
            if (!words.next(w)) return false;
            if (w != "-") {
                if (!number_of(w, v, UINT32_MAX - 1)) return false;
                journal.last = static_cast<uint32_t>(v);
                if (!words.next(w) || !seven_digits(w.c_str(), w.size())) return false;
                std::memcpy(journal.last_address, w.c_str(), 8);
            }
            have[6] = true;
        } else if (key == "pager") {
            if (journal.entry_count >= JOURNAL_ENTRIES_MAX) return false;
            JournalEntry& e = journal.entries[journal.entry_count];
            if (!words.next(w) || !number_of(w, v, UINT32_MAX - 1)) return false;
            e.sequence = static_cast<uint32_t>(v);
            if (!words.next(w)) return false;
            bool known = false;
            for (uint8_t s = 0; s < 4; ++s) {
                if (w == STATE_NAMES[s]) {
                    e.state = static_cast<EntryState>(s);
                    known = true;
                }
            }
            if (!known) return false;
            if (!words.next(w)) return false;
            Words four{w.c_str(), w.c_str() + w.size(), ' '};
            if (!four_addresses(four, e.addresses)) return false;
            if (!words.next(w) || w.size() >= sizeof e.host) return false;
            std::snprintf(e.host, sizeof e.host, "%s", w.c_str());
            if (!words.next(w) || !number_of(w, v, INT32_MAX)) return false;
            e.pid = static_cast<int32_t>(v);
            if (!words.next(w) || !number_of(w, v, UINT64_MAX / 10)) return false;
            e.start = v;
            if (!words.next(w) || !number_of(w, v, INT64_MAX / 10)) return false;
            e.time = static_cast<int64_t>(v);
            if (!words.next(w) || w.size() >= sizeof e.cable) return false;
            std::snprintf(e.cable, sizeof e.cable, "%s", w.c_str());
            if (!words.next(w) || w.size() >= sizeof e.note) return false;
            std::snprintf(e.note, sizeof e.note, "%s", w.c_str());
            ++journal.entry_count;
        } else if (key == "check") {
            char want[16];
            std::snprintf(want, sizeof want, "%08x", text_check(text, static_cast<size_t>(at - text)));
            if (!words.next(w) || w != want || words.at <= line_end) return false;
            checked = true;
        } else if (key == "end" && words.at > line_end) {
            if (!checked) return false;
            ended = true;
        } else {
            return false;
        }
        at = line_end + 1;
    }
    if (!ended) return false;
    for (bool h : have) {
        if (!h) return false;
    }
    // What follows is padding, or what an earlier, longer text left there.
    return true;
}

// A word that goes between tabs: no tab, no line end, no control character.
std::string tab_word(const char* text)
{
    std::string out = text[0] != '\0' ? text : "-";
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < ' ') c = '?';
    }
    return out;
}

platform::RecordFile open_journal(const OpenConfig& config, bool create, bool& missing, uint8_t& refused,
                                  bool at_start = false)
{
    platform::RecordFile file;
    bool not_ours = false;
    std::string why;
    refused = 0;
    if (!file.open_locked(config.journal, config.owner, config.path, create, missing, not_ours, why)) {
        if (missing) return file;
        refused = not_ours ? 1 : 0;
        say(batch_refs.reason, "%s: %s%s", config.journal.c_str(), why.c_str(),
            not_ours && at_start ? " (remove it to start the batch afresh)" : "");
        say(batch_refs.brief, "its .refs file: %s", why.c_str());
    }
    return file;
}

// The journal the open file holds: 1 when it holds one, 0 when it holds none (empty, damaged).
uint8_t read_open(platform::RecordFile& file, BatchJournal& journal, const OpenConfig& config, bool& failed)
{
    failed = false;
    batch_refs.damaged = 0;
    char* text = batch_refs.text;
    size_t have = 0;
    std::string why;
    if (!file.read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text), JOURNAL_FILE_SIZE + 1), have, why)) {
        say(batch_refs.reason, "%s: %s", config.journal.c_str(), why.c_str());
        failed = true;
        return 0;
    }
    if (have == 0) return 0;
    text[have] = '\0';
    // A NUL ends the text only as padding.
    const size_t length = std::strlen(text);
    bool padding = have <= JOURNAL_FILE_SIZE;
    for (size_t i = length; i < have && padding; ++i) padding = text[i] == '\0';
    if (padding && parse_journal(text, length, journal)) return 1;
    // Today's form that does not read back whole: never taken for no journal,
    // which would start the order afresh and hand its numbers out again.
    if (std::strncmp(text, TAG, sizeof TAG - 1) == 0) {
        batch_refs.damaged = 1;
        failed = true;
        say(batch_refs.reason,
            "%s: damaged (a rewrite cut short?): its order's pagers in flight are not known; check them with "
            "--verify, then remove it to start the order afresh",
            config.journal.c_str());
        say(batch_refs.brief, "its .refs file is damaged");
    }
    return 0;
}

uint8_t write_open(platform::RecordFile& file, const OpenConfig& config, const BatchJournal& journal)
{
    char* text = batch_refs.text;
    const size_t n = journal_text(journal, text, JOURNAL_FILE_SIZE);
    if (n == 0) {
        say(batch_refs.reason, "%s: the journal does not fit its %zu bytes", config.journal.c_str(),
            JOURNAL_FILE_SIZE);
        return 0;
    }
    std::memset(text + n, ' ', JOURNAL_FILE_SIZE - n);
    text[JOURNAL_FILE_SIZE - 1] = '\n';
    std::string why;
    if (!file.allocate(JOURNAL_FILE_SIZE, why) ||
        !file.rewrite(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text), JOURNAL_FILE_SIZE), why)) {
        say(batch_refs.reason, "%s: %s", config.journal.c_str(), why.c_str());
        return 0;
    }
    return 1;
}

bool same_four(const char (&a)[4][8], const Record& r)
{
    for (int k = 0; k < 4; ++k) {
        if (std::memcmp(a[k], r.address[k].pn, 7) != 0) return false;
    }
    return true;
}

bool same_set(const char (&a)[4][8], const char (&b)[4][8])
{
    for (int k = 0; k < 4; ++k) {
        if (std::memcmp(a[k], b[k], 7) != 0) return false;
    }
    return a[0][0] != '\0';
}

// The record CONFIG holds on disk now, read under the journal's lock (the
// load before it may be a step behind another run); false when it cannot be read.
bool record_on_disk(const OpenConfig& config, Record& out)
{
    const Buffers kept_buffers = buffers;
    const Record kept_record = record;
    std::vector<uint8_t> bytes(CONFIG_READ_MAX);
    size_t have = 0;
    bool longer = false;
    std::string why;
    char reason[256];
    bool ok = platform::read_file_once(config.path, bytes, have, longer, why) &&
              take_config_bytes(bytes.data(), have, longer ? 1 : 0, reason, sizeof reason);
    if (ok) {
        conv_databufin();
        out = record;
    }
    buffers = kept_buffers;
    record = kept_record;
    return ok;
}

// True when CONFIG on disk is no longer what the order's runs save: another
// program (--import, --read --force, the editor's F3) replaced it while the
// order ran. Its addresses are then none the order left there, or a setting
// differs from this run's. A save back over it would lose that change.
bool config_replaced_meanwhile(const OpenConfig& config, const BatchJournal& journal)
{
    if (!batch_refs.config_known) return false;
    Record disk;
    if (!record_on_disk(config, disk)) return false;
    // As this run last loaded or saved it: its own changes since (a --set, the editor's edits) are its to save.
    const Record& known = batch_refs.config_record;
    ConfigBytes on_disk{};
    ConfigBytes as_known{};
    encode_config(disk, on_disk);
    encode_config(known, as_known);
    if (on_disk == as_known) return false;
    // Saved meanwhile by another run of the order: one of the order's addresses, the settings as known.
    char four[4][8];
    record_addresses(four, disk);
    if (!same_set(journal.config, four) && !same_set(journal.config_before, four)) return true;
    for (int k = 0; k < 4; ++k) disk.address[k] = known.address[k];
    encode_config(disk, on_disk);
    return on_disk != as_known;
}

// The addresses CONFIG holds on disk now, read under the journal's lock
// (the load before it may be a step behind another run); false when it cannot be read.
bool config_on_disk(const OpenConfig& config, char (&out)[4][8])
{
    Record disk;
    if (!record_on_disk(config, disk)) return false;
    record_addresses(out, disk);
    return true;
}

// CONFIG is at one of the order's pagers the journal allows it to stand at.
bool config_in_order(const BatchJournal& journal, const Record& loaded, const OpenConfig* config = nullptr)
{
    if (!journal.earlier_form) {
        char four[4][8];
        record_addresses(four, loaded);
        if (same_set(journal.config, four) || same_set(journal.config_before, four)) return true;
        char now[4][8];
        if (config == nullptr || !config_on_disk(*config, now)) return false;
        // Loaded a step behind another run: what is on disk now counts, as long as this run changed no address.
        return (same_set(journal.config, now) || same_set(journal.config_before, now));
    }
    const uint32_t a1 = asc_to_int(loaded.address[0].pn);
    const uint32_t f1 = asc_to_int(journal.first[0]);
    if (a1 < f1 || a1 - f1 > journal.config_max) return false;
    Record walked = loaded;
    put_addresses(walked, journal.first);
    for (uint32_t k = 0; k < a1 - f1; ++k) update_all_addr(walked, journal.refs);
    for (int k = 0; k < 4; ++k) {
        if (std::memcmp(walked.address[k].pn, loaded.address[k].pn, 7) != 0) return false;
    }
    return true;
}

struct ThisRun {
    std::string host = platform::host_name();
    int32_t pid = static_cast<int32_t>(::getpid());
    uint64_t start = platform::process_start(::getpid());
};

// An entry whose run is gone (on this host: no process of its id and start;
// this very process at a start; an entry taken up from an earlier form).
bool run_gone(const JournalEntry& e, const ThisRun& me)
{
    if (e.pid == 0) return true;
    if (me.host != e.host) return false;
    if (e.pid == me.pid) return true;
    return !platform::process_alive(e.pid, e.start);
}

bool mine(const JournalEntry& e, const ThisRun& me) { return e.pid == me.pid && me.host == e.host; }

void remove_entry(BatchJournal& journal, uint32_t index)
{
    for (uint32_t i = index + 1; i < journal.entry_count; ++i) journal.entries[i - 1] = journal.entries[i];
    --journal.entry_count;
}

int find_entry(const BatchJournal& journal, uint32_t sequence)
{
    for (uint32_t i = 0; i < journal.entry_count; ++i) {
        if (journal.entries[i].sequence == sequence) return static_cast<int>(i);
    }
    return -1;
}

// The number a hand-out gives: the lowest given back, else the next; -1 for the next.
int lowest_free(const BatchJournal& journal)
{
    int best = -1;
    for (uint32_t i = 0; i < journal.entry_count; ++i) {
        const JournalEntry& e = journal.entries[i];
        if (e.state != EntryState::free && e.state != EntryState::interrupted) continue;
        if (best < 0 || e.sequence < journal.entries[best].sequence) best = static_cast<int>(i);
    }
    return best;
}

// The addresses of the lowest sequence not handed out.
void lowest_not_handed_out(const BatchJournal& journal, char (&out)[4][8])
{
    const int free = lowest_free(journal);
    copy_addresses(out, free >= 0 ? journal.entries[free].addresses : journal.next_addresses);
}

// Pagers being written now. A verified pager whose line is not yet out is
// counted among the verified already, so it is not in flight.
uint32_t in_flight_count(const BatchJournal& journal)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < journal.entry_count; ++i) {
        if (journal.entries[i].state == EntryState::writing) ++n;
    }
    return n;
}

void stamp(JournalEntry& e, EntryState state, const ThisRun& me)
{
    e.state = state;
    std::snprintf(e.host, sizeof e.host, "%s", me.host.c_str());
    e.pid = me.pid;
    e.start = me.start;
    e.time = static_cast<int64_t>(std::time(nullptr));
    std::snprintf(e.cable, sizeof e.cable, "%s", cable_name());
    e.note[0] = '\0';
}

void take_refs(const BatchJournal& journal)
{
    const int16_t moved = numbering.current_frame;
    numbering = journal.refs;
    numbering.current_frame = moved;
}

void say_outcome_unknown(const OpenConfig& config, const JournalEntry& e, const char* also)
{
    say(batch_refs.reason,
        "%s: the last run was stopped while writing %.7s, so that pager's outcome is unknown: check it "
        "with --verify %s, then run again with --resume again if it differs or --resume next if it is "
        "the same%s",
        config.name.c_str(), e.addresses[0], config.name.c_str(), also);
    // The editor's message line has room for the gist only.
    say(batch_refs.brief, "%.7s outcome unknown: --verify, --resume", e.addresses[0]);
}

// An entry of this run's cable; one taken up from an earlier form names none, and had one.
bool on_this_cable(const JournalEntry& e)
{
    return e.cable[0] == '\0' || std::strcmp(e.cable, "-") == 0 || std::strcmp(e.cable, cable_name()) == 0;
}

// The note of a `writing` entry: the log's name of the run that has it
// ("run=shop1-4711-20270102T005100", from its hand-out), with "logged" in
// front once the production log has a line saying its outcome is unknown,
// so that each run that finds it again adds none. An earlier version's
// entries have no note ("-"): their first finder logs them.
constexpr char NOTE_LOGGED[] = "logged";
constexpr char NOTE_RUN[] = "run=";

bool unknown_logged(const JournalEntry& e)
{
    const size_t n = sizeof NOTE_LOGGED - 1;
    return std::strncmp(e.note, NOTE_LOGGED, n) == 0 && (e.note[n] == '\0' || e.note[n] == ' ');
}

// The run the journal knows as having the entry, as the log names runs; "" when it knows none.
const char* entry_run(const JournalEntry& e)
{
    const char* rest = e.note;
    if (unknown_logged(e)) rest += sizeof NOTE_LOGGED - 1 + (e.note[sizeof NOTE_LOGGED - 1] == ' ' ? 1 : 0);
    return std::strncmp(rest, NOTE_RUN, sizeof NOTE_RUN - 1) == 0 ? rest + sizeof NOTE_RUN - 1 : "";
}

// At the hand-out: the run as the log names it, where it has a log and the name fits with the mark.
void note_run(JournalEntry& e)
{
    const char* run = log_run();
    if (run[0] == '\0' || sizeof NOTE_LOGGED + sizeof NOTE_RUN - 1 + std::strlen(run) > sizeof e.note) return;
    std::snprintf(e.note, sizeof e.note, "%s%s", NOTE_RUN, run);
}

void mark_logged(JournalEntry& e)
{
    const std::string run = entry_run(e);
    // note_run left room for the mark.
    const std::string marked = run.empty() ? std::string(NOTE_LOGGED) : std::string(NOTE_LOGGED) + " " + NOTE_RUN + run;
    std::snprintf(e.note, sizeof e.note, "%s", marked.c_str());
}

// The entry as a log line names a pager: the cable, run and host the journal knows, its place in the order.
JournalPager logged_pager(const JournalEntry& e)
{
    JournalPager pager;
    pager.cable = std::strcmp(e.cable, "-") != 0 ? e.cable : "";
    pager.run = entry_run(e);
    pager.host = std::strcmp(e.host, "-") != 0 ? e.host : "";
    pager.sequence = e.sequence + 1;
    pager.addresses = e.addresses;
    return pager;
}

// A line of the log about an entry; a line that could not be written is said once the run goes on.
bool log_entry(const OpenConfig& config, const JournalEntry& e, const char* result, const char* reason)
{
    if (log_journal_pager(result, reason, config.name.c_str(), logged_pager(e))) return true;
    add_notice("%s: no line for %.7s: %s", log_name(), e.addresses[0], log_error());
    return false;
}

// "process 4711 on shop1 from 2027-01-02T10:15:02+01:00": the run that
// wrote the entry's pager. Without a comma: a reason stays one plain CSV
// field, as the log's readers that split at commas expect of most lines.
std::string writer_of(const JournalEntry& e)
{
    if (e.pid == 0) return "its run not on record";
    char when[40] = "";
    if (e.time > 0) format_local_seconds(e.time, when, sizeof when);
    char text[160];
    std::snprintf(text, sizeof text, "process %d on %s%s%s", static_cast<int>(e.pid), e.host,
                  when[0] != '\0' ? " from " : "", when);
    return text;
}

// The run gone wrote a line of its own for that pager before it was stopped
// (between its line and the journal's step): the log knows that outcome.
bool logged_by_its_run(const JournalEntry& e, const char* result)
{
    return log_holds_write(entry_run(e), e.sequence + 1, result) != 0;
}

// Is this an entry whose outcome is unknown: written by a run gone (mid-run, this run's own are its pagers in flight).
bool unknown_outcome(const JournalEntry& e, const ThisRun& me, bool mid_run)
{
    return e.state == EntryState::writing && run_gone(e, me) && !(mid_run && mine(e, me));
}

// Every unknown outcome the log has no line for yet gets one, and its entry
// the mark that it has: how many were marked (the journal is then to be written).
uint32_t log_unknown_found(const OpenConfig& config, BatchJournal& journal, const ThisRun& me, bool mid_run)
{
    if (!log_is_open()) return 0;
    uint32_t marked = 0;
    for (uint32_t i = 0; i < journal.entry_count; ++i) {
        JournalEntry& e = journal.entries[i];
        if (!unknown_outcome(e, me, mid_run) || unknown_logged(e)) continue;
        char reason[BATCH_REFS_TEXT_MAX];
        std::snprintf(reason, sizeof reason,
                      "a run was stopped while writing it (%s) before its outcome was on record: check it with "
                      "--verify %s then run again with --resume again if it differs or --resume next if it is the "
                      "same",
                      writer_of(e).c_str(), config.name.c_str());
        if (!logged_by_its_run(e, nullptr) && !log_entry(config, e, "unknown", reason)) continue;
        mark_logged(e);
        ++marked;
    }
    return marked;
}

// The marks on disk where nothing else is to be written: one that is not
// (a write that fails) costs only a second line for that pager, so the
// failure is left to the journal's own steps to say.
void keep_marks(platform::RecordFile& file, const OpenConfig& config, const BatchJournal& journal)
{
    const std::string reason = batch_refs.reason;
    const std::string brief = batch_refs.brief;
    // An earlier form goes to disk in today's, which names where CONFIG
    // stands: where the load found it (it is one of the order's pagers).
    BatchJournal kept = journal;
    if (kept.earlier_form) {
        record_addresses(kept.config, record);
        kept.earlier_form = 0;
    }
    if (write_open(file, config, kept)) return;
    std::snprintf(batch_refs.reason, sizeof batch_refs.reason, "%s", reason.c_str());
    std::snprintf(batch_refs.brief, sizeof batch_refs.brief, "%s", brief.c_str());
}

// The unknown outcomes of runs gone, settled as `resume` says or refused.
// Only those of this cable are this run's to settle: the operator's word is
// about the pager in this cable, and settling another cable's on it would
// hand out again a number that pager may hold.
BatchStart settle_unknown(const OpenConfig& config, BatchJournal& journal, ResumeChoice resume, const ThisRun& me,
                          bool change)
{
    int unknown[JOURNAL_ENTRIES_MAX];
    int count = 0;
    int of_this_cable = 0;
    for (uint32_t i = 0; i < journal.entry_count; ++i) {
        const JournalEntry& e = journal.entries[i];
        if (e.state != EntryState::writing || !run_gone(e, me)) continue;
        unknown[count++] = static_cast<int>(i);
        if (on_this_cable(e)) ++of_this_cable;
    }
    if (count == 0) return BatchStart::go;
    if (resume == ResumeChoice::none && of_this_cable == 0) {
        // Another cable's pager: its number stays out of the hand-out until that cable settles it.
        if (change) {
            for (int k = 0; k < count; ++k) {
                const JournalEntry& e = journal.entries[unknown[k]];
                add_notice("%s: %.7s (on %s) has an unknown outcome; its number is not handed out until --verify and "
                           "--resume settle it on that cable",
                           config.name.c_str(), e.addresses[0], e.cable);
            }
        }
        return BatchStart::go;
    }
    if (resume == ResumeChoice::none) {
        char also[BATCH_REFS_TEXT_MAX] = "";
        int shown = -1;
        for (int k = 0; k < count; ++k) {
            const JournalEntry& e = journal.entries[unknown[k]];
            if (!on_this_cable(e)) continue;
            if (shown < 0) {
                shown = unknown[k];
                continue;
            }
            const size_t n = std::strlen(also);
            std::snprintf(also + n, sizeof also - n, "%s%.7s", n == 0 ? "; also unknown on this cable: " : ", ",
                          e.addresses[0]);
        }
        say_outcome_unknown(config, journal.entries[shown], also);
        // The refusal is all this run says: a log line that could not be written goes with it.
        if (batch_refs.notice[0] != '\0') {
            append(batch_refs.reason, " (");
            append(batch_refs.reason, batch_refs.notice);
            append(batch_refs.reason, ")");
        }
        return BatchStart::unknown;
    }
    if (!change) return BatchStart::go;
    // Settled from the back, so the indexes before stay where they are.
    for (int k = count - 1; k >= 0; --k) {
        JournalEntry& e = journal.entries[unknown[k]];
        if (!on_this_cable(e)) continue;
        if (resume == ResumeChoice::next) {
            add_notice("%s: as --resume next says, the last run verified %.7s", config.name.c_str(), e.addresses[0]);
            if (!logged_by_its_run(e, "ok")) {
                log_entry(config, e, "ok",
                          "unknown outcome settled by --resume next: the pager holds its addresses (as --verify "
                          "said)");
            }
            ++journal.verified;
            if (journal.last == NO_SEQUENCE || e.sequence > journal.last) {
                journal.last = e.sequence;
                std::memcpy(journal.last_address, e.addresses[0], 8);
            }
            remove_entry(journal, static_cast<uint32_t>(unknown[k]));
        } else {
            add_notice("%s: as --resume again says, %.7s is written again", config.name.c_str(), e.addresses[0]);
            if (!logged_by_its_run(e, "fail")) {
                log_entry(config, e, "fail",
                          "unknown outcome settled by --resume again: the pager does not hold its addresses (as "
                          "--verify said); its number is written again");
            }
            // An attempt that did not verify, as a failed one counts.
            ++journal.failed;
            e.state = EntryState::free;
            e.note[0] = '\0';
        }
    }
    return BatchStart::go;
}

// What runs gone left settled: verified pagers to label, interrupted ones to write again.
void take_up_outcomes(const OpenConfig& config, BatchJournal& journal, const ThisRun& me)
{
    for (uint32_t i = 0; i < journal.entry_count;) {
        JournalEntry& e = journal.entries[i];
        if (e.state == EntryState::verified && run_gone(e, me)) {
            add_notice("%s: the last run verified %.7s: take that pager out and label it %.7s", config.name.c_str(),
                       e.addresses[0], e.addresses[0]);
            say(batch_refs.brief, "%.7s verified: label it %.7s", e.addresses[0], e.addresses[0]);
            remove_entry(journal, i);
            continue;
        }
        if (e.state == EntryState::interrupted) {
            const char* how = e.note[0] != '\0' && std::strcmp(e.note, "-") != 0 ? e.note : "a signal";
            if (journal.reuse == ReuseRule::reuse) {
                add_notice("%s: the last run was interrupted (%s) writing %.7s; it is written again",
                           config.name.c_str(), how, e.addresses[0]);
                e.state = EntryState::free;
                e.note[0] = '\0';
            } else {
                add_notice("%s: the last run was interrupted (%s) writing %.7s; the order discards that number",
                           config.name.c_str(), how, e.addresses[0]);
                remove_entry(journal, i);
                continue;
            }
        }
        ++i;
    }
}

// An order of `size` from the journal's first pager that its numbering cannot reach.
bool order_out_of_reach(const OpenConfig& config, const BatchJournal& journal)
{
    if (journal.order_size == 0) return false;
    Record first = record;
    put_addresses(first, journal.first);
    const NumberingReach reach = numbering_reach(first, journal.refs, journal.order_size);
    if (reach.pagers >= journal.order_size) return false;
    char problem[320];
    describe_address_problem(address_problem_of(reach.refusal), reach.ends_at, problem, sizeof problem);
    char example[160] = "";
    Record better;
    if (reaching_example(first, journal.order_size, better)) {
        std::snprintf(example, sizeof example, "; addresses %.7s %.7s %.7s %.7s, for one, reach it",
                      better.address[0].pn, better.address[1].pn, better.address[2].pn, better.address[3].pn);
    }
    if (reach.pagers == 0) {
        say(batch_refs.reason, "%s: an order of %u pagers cannot be numbered from %.7s: %s%s", config.name.c_str(),
            static_cast<unsigned>(journal.order_size), journal.first[0], problem, example);
    } else {
        say(batch_refs.reason,
            "%s: an order of %u pagers cannot be numbered from %.7s: the numbering ends after %u (%s-%s), "
            "then %s%s",
            config.name.c_str(), static_cast<unsigned>(journal.order_size), journal.first[0],
            static_cast<unsigned>(reach.pagers), reach.first, reach.last, problem, example);
    }
    say(batch_refs.brief, "the numbering ends after %u of %u pagers", static_cast<unsigned>(reach.pagers),
        static_cast<unsigned>(journal.order_size));
    return true;
}

// An order starting at the record's addresses, on the numbering as it stands.
void new_order(BatchJournal& journal, uint32_t order_size)
{
    journal = BatchJournal{};
    journal.refs = numbering;
    journal.refs.current_frame = 0;
    record_addresses(journal.first, record);
    copy_addresses(journal.next_addresses, journal.first);
    copy_addresses(journal.config, journal.first);
    journal.order_size = order_size;
}

// What CONFIG is to hold after this step: the lowest number not handed
// out, said in the journal before CONFIG is saved, so a run stopped between
// the two still finds CONFIG at an address set the journal names. False
// when those addresses do not encode (CONFIG keeps what it holds).
bool plan_config(const OpenConfig& config, BatchJournal& journal, char (&lowest)[4][8], uint8_t& encoded)
{
    lowest_not_handed_out(journal, lowest);
    const Record before = record;
    put_addresses(record, lowest);
    encoded = conv_databufout();
    record = before;
    if (encoded != ENC_OK) return false;
    if (!same_set(journal.config, lowest)) {
        // A run stopped between its journal step and its save left CONFIG at
        // the step before: that stays the one CONFIG may stand at, not the
        // planned one that never reached the disk (or the next run would
        // find CONFIG in no step of the order and start it afresh).
        char now[4][8];
        const bool save_missed = journal.config_before[0][0] != '\0' && config_on_disk(config, now) &&
                                 same_set(now, journal.config_before) && !same_set(now, journal.config);
        if (!save_missed && journal.config[0][0] != '\0') copy_addresses(journal.config_before, journal.config);
        copy_addresses(journal.config, lowest);
    }
    return true;
}

void clear_config_before(BatchJournal& journal)
{
    if (same_set(journal.config, batch_refs.saved_config)) std::memset(journal.config_before, 0, sizeof journal.config_before);
    batch_refs.config_saved = 0;
}

// CONFIG saved with the planned addresses, which the record then holds.
// `verified` names the pager just verified, for the notice when the next number does not encode.
uint8_t save_planned(const OpenConfig& config, const BatchJournal& journal, bool planned, const char (&lowest)[4][8],
                     uint8_t encoded, const char* verified, bool always)
{
    if (!planned) {
        // The numbering has run into addresses it may not give: CONFIG keeps
        // what it holds, and the journal says what is handed out, so no run
        // writes those numbers again before the file is mended.
        if (verified != nullptr) {
            add_notice("%s: no next number after %.7s: %s; the file keeps %.7s, which the next run will not write "
                       "again",
                       config.name.c_str(), verified, address_refusal(encoded), verified);
        }
        return 1;
    }
    const bool same = same_four(lowest, record);
    if (!journal.earlier_form && journal.config[0][0] != '\0' && config_replaced_meanwhile(config, journal)) {
        say(batch_refs.reason,
            "%s: replaced by another program while the order ran; not saved over, so that change is kept (the "
            "journal keeps the order: load it again, or start a new order from it)",
            config.name.c_str());
        say(batch_refs.brief, "(CONFIG replaced meanwhile; not saved over)");
        return 0;
    }
    put_addresses(record, lowest);
    conv_databufout();
    // Loaded with these addresses at a start: nothing to save.
    if (!always && same) return 1;
    if (!save_config_back(config)) {
        say(batch_refs.reason, "%s: the next addresses not saved: %s (the next run saves them)", config.name.c_str(),
            file_error());
        say(batch_refs.brief, "(next addresses not saved)");
        return 0;
    }
    copy_addresses(batch_refs.saved_config, lowest);
    batch_refs.config_saved = 1;
    batch_refs.config_record = record;
    batch_refs.config_known = 1;
    return 1;
}

void clear_texts()
{
    batch_refs.notice[0] = '\0';
    batch_refs.reason[0] = '\0';
    batch_refs.brief[0] = '\0';
}

}  // namespace

size_t journal_text(const BatchJournal& journal, char* out, size_t size)
{
    // References never taken are NUL bytes, which count as 0000000.
    char refs[3][8] = {};
    const char* fixed[3] = {journal.refs.fix_pub_addr1, journal.refs.fix_pub_addr2, journal.refs.fix_pub_addr3};
    for (int r = 0; r < 3; ++r) int_to_asc(asc_to_int(fixed[r]), refs[r]);
    char order[16] = "-";
    if (journal.order_size != 0) std::snprintf(order, sizeof order, "%u", static_cast<unsigned>(journal.order_size));
    char before[40] = "-";
    if (journal.config_before[0][0] != '\0') {
        std::snprintf(before, sizeof before, "%.7s %.7s %.7s %.7s", journal.config_before[0], journal.config_before[1],
                      journal.config_before[2], journal.config_before[3]);
    }
    char last[24] = "-";
    if (journal.last != NO_SEQUENCE) {
        std::snprintf(last, sizeof last, "%u %.7s", static_cast<unsigned>(journal.last), journal.last_address);
    }
    int n = std::snprintf(out, size,
                          "%s\nframes %u %u %u %u\nreferences %.7s %.7s %.7s\nfirst %.7s %.7s %.7s %.7s\n"
                          "order %s %s\nnext %u %.7s %.7s %.7s %.7s\ncounts %u %u\nlast %s\nconfig %.7s %.7s %.7s %.7s "
                          "before %s\n",
                          TAG, static_cast<unsigned>(journal.refs.frame0 & 7),
                          static_cast<unsigned>(journal.refs.jump_frame1 & 7),
                          static_cast<unsigned>(journal.refs.jump_frame2 & 7),
                          static_cast<unsigned>(journal.refs.jump_frame3 & 7), refs[0], refs[1], refs[2],
                          journal.first[0], journal.first[1], journal.first[2], journal.first[3], order,
                          journal.reuse == ReuseRule::reuse ? "reuse" : "discard", static_cast<unsigned>(journal.next),
                          journal.next_addresses[0], journal.next_addresses[1], journal.next_addresses[2],
                          journal.next_addresses[3], static_cast<unsigned>(journal.verified),
                          static_cast<unsigned>(journal.failed), last, journal.config[0], journal.config[1],
                          journal.config[2], journal.config[3], before);
    if (n <= 0 || static_cast<size_t>(n) >= size) return 0;
    size_t used = static_cast<size_t>(n);
    for (uint32_t i = 0; i < journal.entry_count; ++i) {
        const JournalEntry& e = journal.entries[i];
        n = std::snprintf(out + used, size - used, "pager\t%u\t%s\t%.7s %.7s %.7s %.7s\t%s\t%d\t%llu\t%lld\t%s\t%s\n",
                          static_cast<unsigned>(e.sequence), STATE_NAMES[static_cast<uint8_t>(e.state)],
                          e.addresses[0], e.addresses[1], e.addresses[2], e.addresses[3], tab_word(e.host).c_str(),
                          static_cast<int>(e.pid), static_cast<unsigned long long>(e.start),
                          static_cast<long long>(e.time), tab_word(e.cable).c_str(), tab_word(e.note).c_str());
        if (n <= 0 || static_cast<size_t>(n) >= size - used) return 0;
        used += static_cast<size_t>(n);
    }
    n = std::snprintf(out + used, size - used, "check %08x\nend\n", text_check(out, used));
    if (n <= 0 || static_cast<size_t>(n) >= size - used) return 0;
    return used + static_cast<size_t>(n);
}

uint8_t read_batch_journal(const OpenConfig& config, BatchJournal& journal, uint8_t& refused)
{
    bool missing = false;
    platform::RecordFile file = open_journal(config, false, missing, refused, true);
    if (!file.is_open()) return 0;
    bool failed = false;
    const uint8_t have = read_open(file, journal, config, failed);
    if (batch_refs.damaged) refused = 1;
    return have;
}

uint8_t write_batch_journal(const OpenConfig& config, const BatchJournal& journal)
{
    bool missing = false;
    uint8_t refused = 0;
    platform::RecordFile file = open_journal(config, true, missing, refused);
    if (!file.is_open()) return 0;
    return write_open(file, config, journal);
}

BatchStart numbered_batch_refusal(const OpenConfig& config, ResumeChoice resume)
{
    clear_texts();
    BatchJournal& journal = batch_refs.order;
    bool missing = false;
    uint8_t refused = 0;
    platform::RecordFile file = open_journal(config, false, missing, refused, true);
    if (!file.is_open()) return refused ? BatchStart::refused : BatchStart::go;
    bool failed = false;
    if (!read_open(file, journal, config, failed)) return batch_refs.damaged ? BatchStart::refused : BatchStart::go;
    if (!config_in_order(journal, record)) return BatchStart::go;
    const ThisRun me;
    if (log_unknown_found(config, journal, me, false) > 0) keep_marks(file, config, journal);
    return settle_unknown(config, journal, resume, me, false);
}

BatchStart start_numbered_batch(const OpenConfig& config, ResumeChoice resume, uint32_t order_size,
                                const ReuseRule* rule)
{
    clear_texts();
    batch_refs.in_flight = NO_SEQUENCE;
    batch_refs.unseen = NO_SEQUENCE;
    batch_refs.handed = NO_SEQUENCE;
    batch_refs.run_ok = 0;
    // The settings as CONFIG holds them (a --set of this run is its own change
    // to save): another program's later change of them is told from this run's.
    batch_refs.config_known = record_on_disk(config, batch_refs.config_record) ? 1 : 0;
    batch_refs.order_complete = 0;
    batch_refs.numbering_ended = 0;
    bool missing = false;
    uint8_t refused = 0;
    platform::RecordFile file = open_journal(config, true, missing, refused, true);
    if (!file.is_open()) {
        if (refused) return BatchStart::refused;
        append(batch_refs.reason, "; nothing written");
        return BatchStart::not_saved;
    }
    BatchJournal& journal = batch_refs.order;
    bool failed = false;
    const uint8_t have = read_open(file, journal, config, failed);
    if (failed) return batch_refs.damaged ? BatchStart::refused : BatchStart::not_saved;
    const ThisRun me;
    if (have && config_in_order(journal, record, &config)) {
        take_refs(journal);
        // Found, it goes on record before anything else can refuse the run.
        if (log_unknown_found(config, journal, me, false) > 0) keep_marks(file, config, journal);
        const BatchStart settled = settle_unknown(config, journal, resume, me, true);
        if (settled != BatchStart::go) return settled;
        take_up_outcomes(config, journal, me);
        if (order_size != 0 && journal.order_size != 0 && order_size != journal.order_size) {
            say(batch_refs.reason, "%s: the order is of %u pagers; --order-size %u does not change it",
                config.name.c_str(), static_cast<unsigned>(journal.order_size), static_cast<unsigned>(order_size));
            return BatchStart::refused;
        }
        if (order_size != 0) journal.order_size = order_size;
        if (rule != nullptr && *rule != journal.reuse) {
            say(batch_refs.reason, "%s: the order's failed numbers are %s; --order-rule %s does not change it",
                config.name.c_str(), journal.reuse == ReuseRule::reuse ? "reused" : "discarded",
                reuse_rule_name(*rule));
            return BatchStart::refused;
        }
    } else {
        if (have) {
            for (uint32_t i = 0; i < journal.entry_count; ++i) {
                const JournalEntry& e = journal.entries[i];
                if (e.state == EntryState::free || e.state == EntryState::interrupted || run_gone(e, me)) continue;
                say(batch_refs.reason,
                    "%s: another run (process %d on %s, cable %s) is writing %.7s of an order this file no longer "
                    "holds; start once it has ended",
                    config.name.c_str(), static_cast<int>(e.pid), e.host, e.cable, e.addresses[0]);
                return BatchStart::refused;
            }
            // The order this file no longer holds leaves the journal with its unknown outcomes, which
            // nothing will settle now: each goes on record, if it is not yet.
            for (uint32_t i = 0; i < journal.entry_count && log_is_open(); ++i) {
                const JournalEntry& e = journal.entries[i];
                if (!unknown_outcome(e, me, false) || unknown_logged(e) || logged_by_its_run(e, nullptr)) continue;
                char reason[BATCH_REFS_TEXT_MAX];
                std::snprintf(reason, sizeof reason,
                              "a run was stopped while writing it (%s) before its outcome was on record; a new order "
                              "was started from %s since: nothing settles it now (read that pager with --read to see "
                              "what it holds)",
                              writer_of(e).c_str(), config.name.c_str());
                log_entry(config, e, "unknown", reason);
            }
        }
        new_order(journal, order_size);
        if (rule != nullptr) journal.reuse = *rule;
    }
    if (order_out_of_reach(config, journal)) return BatchStart::refused;
    batch_refs.order_size = journal.order_size;
    char lowest[4][8];
    uint8_t encoded = ENC_OK;
    const bool planned = plan_config(config, journal, lowest, encoded);
    if (!write_open(file, config, journal)) {
        append(batch_refs.reason, "; nothing written");
        say(batch_refs.brief, "(its .refs file not saved)");
        return BatchStart::not_saved;
    }
    if (!save_planned(config, journal, planned, lowest, encoded, nullptr, false)) return BatchStart::not_saved;
    return BatchStart::go;
}

uint8_t journal_before_transfer(const OpenConfig& config)
{
    batch_refs.reason[0] = '\0';
    batch_refs.order_complete = 0;
    batch_refs.numbering_ended = 0;
    bool missing = false;
    uint8_t refused = 0;
    platform::RecordFile file = open_journal(config, true, missing, refused);
    if (!file.is_open()) return 0;
    BatchJournal& journal = batch_refs.order;
    const char kept_first[8] = {journal.first[0][0], journal.first[0][1], journal.first[0][2], journal.first[0][3],
                                journal.first[0][4], journal.first[0][5], journal.first[0][6], '\0'};
    bool failed = false;
    const uint8_t have = read_open(file, journal, config, failed);
    if (failed) return 0;
    if (!have) {
        // Removed or damaged since the start: an order from the record, as a start would make it.
        new_order(journal, batch_refs.order_size);
    } else if (std::memcmp(kept_first, journal.first[0], 7) != 0 && kept_first[0] != '\0') {
        say(batch_refs.reason, "%s: another run started a new order from %s; this run numbers no further",
            config.journal.c_str(), config.name.c_str());
        return 0;
    }
    take_refs(journal);
    batch_refs.order_size = journal.order_size;
    if (journal.order_size != 0 && journal.verified + in_flight_count(journal) >= journal.order_size) {
        batch_refs.order_complete = 1;
        if (journal.verified >= journal.order_size) {
            say(batch_refs.reason, "%s: the order of %u %s is complete", config.name.c_str(),
                static_cast<unsigned>(journal.order_size), journal.order_size == 1 ? "pager" : "pagers");
        } else {
            const uint32_t last = journal.order_size - journal.verified;
            say(batch_refs.reason, "%s: the order's last %s being written by other runs", config.name.c_str(),
                last == 1 ? "pager is" : (std::to_string(last) + " pagers are").c_str());
        }
        return 0;
    }
    const ThisRun me;
    const int free = lowest_free(journal);
    JournalEntry handed;
    if (free >= 0) {
        handed = journal.entries[free];
    } else {
        handed.sequence = journal.next;
        copy_addresses(handed.addresses, journal.next_addresses);
    }
    put_addresses(record, handed.addresses);
    const uint8_t encoded = encode_for_write();
    if (encoded != ENC_OK) {
        batch_refs.numbering_ended = encoded;
        say(batch_refs.reason, "%s: no next number: %s", config.name.c_str(), address_refusal(encoded));
        return 0;
    }
    stamp(handed, EntryState::writing, me);
    note_run(handed);
    if (free >= 0) {
        journal.entries[free] = handed;
    } else {
        if (journal.entry_count >= JOURNAL_ENTRIES_MAX) {
            say(batch_refs.reason, "%s: %u pagers in flight already", config.journal.c_str(),
                static_cast<unsigned>(journal.entry_count));
            return 0;
        }
        journal.entries[journal.entry_count++] = handed;
        ++journal.next;
        advanced(handed.addresses, journal.refs, journal.next_addresses);
    }
    // This run's last save of CONFIG is on disk: the addresses before it no longer count.
    if (batch_refs.config_saved) clear_config_before(journal);
    // Another cable's run gone meanwhile: its unknown pager goes on record with this step.
    log_unknown_found(config, journal, me, true);
    if (!write_open(file, config, journal)) return 0;
    batch_refs.in_flight = handed.sequence;
    batch_refs.handed = handed.sequence;
    batch_refs.in_flight_config = config;
    return 1;
}

uint8_t journal_after_transfer(const OpenConfig& config, uint8_t verified)
{
    batch_refs.notice[0] = '\0';
    if (batch_refs.in_flight == NO_SEQUENCE) return 1;
    const uint32_t sequence = batch_refs.in_flight;
    char written[8];
    std::snprintf(written, sizeof written, "%.7s", record.address[0].pn);
    bool missing = false;
    uint8_t refused = 0;
    bool failed = false;
    BatchJournal& journal = batch_refs.order;
    platform::RecordFile file = open_journal(config, true, missing, refused);
    int at = -1;
    if (file.is_open() && read_open(file, journal, config, failed)) at = find_entry(journal, sequence);
    const ThisRun me;
    bool written_ok = false;
    char lowest[4][8] = {};
    uint8_t encoded = ENC_OK;
    bool planned = false;
    if (at >= 0) {
        JournalEntry& e = journal.entries[at];
        std::snprintf(written, sizeof written, "%.7s", e.addresses[0]);
        if (verified) {
            stamp(e, EntryState::verified, me);
            ++journal.verified;
            if (journal.last == NO_SEQUENCE || sequence > journal.last) {
                journal.last = sequence;
                std::memcpy(journal.last_address, e.addresses[0], 8);
            }
        } else {
            ++journal.failed;
            if (journal.reuse == ReuseRule::reuse) {
                stamp(e, EntryState::free, me);
            } else {
                remove_entry(journal, static_cast<uint32_t>(at));
            }
        }
        planned = plan_config(config, journal, lowest, encoded);
        written_ok = write_open(file, config, journal) != 0;
    } else if (batch_refs.reason[0] == '\0' || !failed) {
        say(batch_refs.reason, "%s: this run's pager %.7s is not in it", config.journal.c_str(), written);
    }
    batch_refs.in_flight = NO_SEQUENCE;
    if (!written_ok) {
        const std::string why_text = batch_refs.reason;
        const char* why = why_text.c_str();
        if (verified) {
            say(batch_refs.reason,
                "verified, but its record failed: %s; label this pager %s: the next run will not hand the "
                "number out again",
                why, written);
            say(batch_refs.brief, "(verified, its record failed: label it %s)", written);
        } else {
            say(batch_refs.reason, "%s; the next run asks what became of this pager (--resume again)", why);
            say(batch_refs.brief, "(its .refs file not saved)");
        }
        return 0;
    }
    if (verified) {
        batch_refs.unseen = sequence;
        ++batch_refs.run_ok;
    }
    return save_planned(config, journal, planned, lowest, encoded, verified ? written : nullptr, true);
}

void journal_outcome_seen(const OpenConfig& config)
{
    if (batch_refs.unseen == NO_SEQUENCE) return;
    const uint32_t sequence = batch_refs.unseen;
    batch_refs.unseen = NO_SEQUENCE;
    bool missing = false;
    uint8_t refused = 0;
    bool failed = false;
    BatchJournal journal;
    platform::RecordFile file = open_journal(config, false, missing, refused);
    if (!file.is_open() || !read_open(file, journal, config, failed)) return;
    const int at = find_entry(journal, sequence);
    const ThisRun me;
    if (at < 0 || journal.entries[at].state != EntryState::verified || !mine(journal.entries[at], me)) return;
    remove_entry(journal, static_cast<uint32_t>(at));
    if (batch_refs.config_saved) clear_config_before(journal);
    // Not on disk: the next run only says once more which number this pager got.
    if (write_open(file, config, journal)) batch_refs.order = journal;
}

uint8_t journal_interrupted(int signo, const char* how_far)
{
    if (batch_refs.in_flight == NO_SEQUENCE) return 0;
    const uint32_t sequence = batch_refs.in_flight;
    batch_refs.in_flight = NO_SEQUENCE;
    const OpenConfig& config = batch_refs.in_flight_config;
    bool missing = false;
    uint8_t refused = 0;
    bool failed = false;
    BatchJournal& journal = batch_refs.order;
    platform::RecordFile file = open_journal(config, false, missing, refused);
    if (!file.is_open() || !read_open(file, journal, config, failed)) return 0;
    const int at = find_entry(journal, sequence);
    if (at < 0) return 0;
    const ThisRun me;
    JournalEntry& e = journal.entries[at];
    stamp(e, EntryState::interrupted, me);
    const char* name = sigabbrev_np(signo);
    if (how_far != nullptr && how_far[0] != '\0') {
        std::snprintf(e.note, sizeof e.note, "%s", how_far);
    } else if (name != nullptr) {
        std::snprintf(e.note, sizeof e.note, "SIG%s", name);
    } else {
        std::snprintf(e.note, sizeof e.note, "signal %d", signo);
    }
    ++journal.failed;
    return write_open(file, config, journal);
}

uint8_t journal_unknown_for_verify(const OpenConfig& config)
{
    BatchJournal& journal = batch_refs.order;
    bool missing = false;
    uint8_t refused = 0;
    bool failed = false;
    platform::RecordFile file = open_journal(config, false, missing, refused, true);
    if (!file.is_open() || !read_open(file, journal, config, failed)) return 0;
    const ThisRun me;
    // The verify of an order is a run that finds what it holds.
    if (config_in_order(journal, record) && log_unknown_found(config, journal, me, false) > 0) {
        keep_marks(file, config, journal);
    }
    int chosen = -1;
    int count = 0;
    for (uint32_t i = 0; i < journal.entry_count; ++i) {
        const JournalEntry& e = journal.entries[i];
        if (e.state != EntryState::writing || !run_gone(e, me)) continue;
        ++count;
        if (on_this_cable(e) || chosen < 0) chosen = static_cast<int>(i);
        if (on_this_cable(e)) break;
    }
    // Only the pager in this cable can be compared here: another cable's is
    // settled on that cable, by whoever has it in hand.
    if (chosen < 0 || !on_this_cable(journal.entries[chosen])) return 0;
    (void)count;
    put_addresses(record, journal.entries[chosen].addresses);
    return 1;
}

void number_editor_from_loaded(uint8_t numbers) { batch_refs.editor_numbers = numbers != 0 ? 1 : 0; }

const OpenConfig* editor_numbered_config()
{
    if (!batch_refs.editor_numbers || !config_is_held() || !incrementing_format()) return nullptr;
    return &opened_config();
}

uint8_t save_batch_refs(const OpenConfig& config)
{
    BatchJournal journal;
    new_order(journal, 0);
    return write_batch_journal(config, journal);
}

size_t format_order_summary(char* out, size_t size)
{
    const BatchJournal& j = batch_refs.order;
    char range[24] = "";
    if (j.verified > 0 && j.last != NO_SEQUENCE) {
        if (std::memcmp(j.first[0], j.last_address, 7) == 0) {
            std::snprintf(range, sizeof range, " (%.7s)", j.first[0]);
        } else {
            std::snprintf(range, sizeof range, " (%.7s-%.7s)", j.first[0], j.last_address);
        }
    }
    int n = 0;
    if (j.order_size != 0) {
        n = std::snprintf(out, size, "order: %u of %u ok%s, %u failed; this run: %u ok",
                          static_cast<unsigned>(j.verified), static_cast<unsigned>(j.order_size), range,
                          static_cast<unsigned>(j.failed), static_cast<unsigned>(batch_refs.run_ok));
    } else {
        n = std::snprintf(out, size, "order: %u ok%s, %u failed; this run: %u ok", static_cast<unsigned>(j.verified),
                          range, static_cast<unsigned>(j.failed), static_cast<unsigned>(batch_refs.run_ok));
    }
    if (n < 0 || size == 0) return 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

uint32_t order_numbers_left()
{
    const BatchJournal& j = batch_refs.order;
    if (j.order_size == 0) return UINT32_MAX;
    const uint32_t taken = j.verified + in_flight_count(j);
    return taken >= j.order_size ? 0 : j.order_size - taken;
}

uint8_t order_shared_now() { return in_flight_count(batch_refs.order) != 0 ? 1 : 0; }

}  // namespace tvx
