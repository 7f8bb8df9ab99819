// The journal is a few lines of text, read through one descriptor that never
// follows a link nor waits on a FIFO, and taken only from a regular file of
// this user or of the configuration's owner: in a shared folder, a journal
// planted by someone else would hand this run its numbers.
#include "production/journal.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "model/encoder.h"
#include "model/record.h"
#include "platform/atomic_replace.h"
#include "platform/file_read.h"
#include "production/config_file.h"
#include "production/config_texts.h"

namespace tvx {

BatchRefsState batch_refs;

namespace {

constexpr char TAG[] = "torvexa-prog-journal 2";
// The one-line form of earlier versions: references and addresses, no step.
constexpr char TAG_V1[] = "torvexa-prog-references 1";

constexpr const char* STEP_NAMES[] = {"ready", "writing", "verified"};

bool seven_digits(const char* text)
{
    for (int i = 0; i < 7; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return text[7] == '\0';
}

template <typename... Args>
void say(char (&out)[BATCH_REFS_TEXT_MAX], const char* format, Args... args)
{
    std::snprintf(out, sizeof out, format, args...);
}

// The frames, references and addresses as a journal holds them; false when one is out of its range.
bool take_values(const unsigned (&frames)[4], const char (&refs)[3][8], const char (&addresses)[4][8],
                 BatchJournal& journal)
{
    for (unsigned f : frames) {
        if (f > 7) return false;
    }
    for (const char* r : refs) {
        if (!seven_digits(r)) return false;
    }
    for (const char* a : addresses) {
        if (!seven_digits(a)) return false;
    }
    journal.refs = Numbering{};
    journal.refs.frame0 = static_cast<uint16_t>(frames[0]);
    journal.refs.jump_frame1 = static_cast<uint16_t>(frames[1]);
    journal.refs.jump_frame2 = static_cast<uint16_t>(frames[2]);
    journal.refs.jump_frame3 = static_cast<uint16_t>(frames[3]);
    std::memcpy(journal.refs.fix_pub_addr1, refs[0], 8);
    std::memcpy(journal.refs.fix_pub_addr2, refs[1], 8);
    std::memcpy(journal.refs.fix_pub_addr3, refs[2], 8);
    std::memcpy(journal.addresses, addresses, sizeof journal.addresses);
    return true;
}

bool parse_journal(const char* text, BatchJournal& journal)
{
    unsigned frames[4] = {};
    char refs[3][8] = {};
    char addresses[4][8] = {};
    if (std::strncmp(text, TAG_V1, sizeof TAG_V1 - 1) == 0) {
        char tag[32] = {};
        const int fields = std::sscanf(text, "%24s %*s %u %u %u %u %7s %7s %7s %7s %7s %7s %7s", tag, &frames[0],
                                       &frames[1], &frames[2], &frames[3], refs[0], refs[1], refs[2], addresses[0],
                                       addresses[1], addresses[2], addresses[3]);
        journal.step = JournalStep::ready;
        return fields == 12 && take_values(frames, refs, addresses, journal);
    }
    if (std::strncmp(text, TAG, sizeof TAG - 1) != 0 || text[sizeof TAG - 1] != '\n') return false;
    char step[12] = {};
    char end = 0;
    const int fields = std::sscanf(text + sizeof TAG,
                                   "step %11s\nframes %u %u %u %u\nreferences %7s %7s %7s\n"
                                   "addresses %7s %7s %7s %7s%c",
                                   step, &frames[0], &frames[1], &frames[2], &frames[3], refs[0], refs[1], refs[2],
                                   addresses[0], addresses[1], addresses[2], addresses[3], &end);
    if (fields != 13 || end != '\n') return false;
    bool known = false;
    for (uint8_t s = 0; s < 3; ++s) {
        if (std::strcmp(step, STEP_NAMES[s]) == 0) {
            journal.step = static_cast<JournalStep>(s);
            known = true;
        }
    }
    return known && take_values(frames, refs, addresses, journal);
}

bool same_addresses(const BatchJournal& journal)
{
    for (int a = 0; a < 4; ++a) {
        if (std::memcmp(journal.addresses[a], record.address[a].pn, 7) != 0) return false;
    }
    return true;
}

void take_refs(const BatchJournal& journal)
{
    const int16_t moved = numbering.current_frame;
    numbering = journal.refs;
    numbering.current_frame = moved;
}

// The journal says "ready" with the record as it stands.
bool journal_ready(const OpenConfig& config)
{
    BatchJournal journal;
    journal_of_record(JournalStep::ready, journal);
    return write_batch_journal(config, journal) != 0;
}

// The advance a verified write calls for, done now: the next addresses into
// CONFIG, then the journal. `before` names the pager that verified.
BatchStart complete_advance(const OpenConfig& config, const char* how)
{
    char verified[8];
    std::snprintf(verified, sizeof verified, "%.7s", record.address[0].pn);
    update_all_addr();
    if (!save_config_back(config)) {
        say(batch_refs.reason, "%s: the next addresses after %s not saved: %s", config.name.c_str(), verified,
            file_error());
        say(batch_refs.brief, "(next addresses after %s not saved)", verified);
        return BatchStart::not_saved;
    }
    if (!journal_ready(config)) return BatchStart::not_saved;
    say(batch_refs.notice, "%s: %s %s; it now holds the next pager's addresses, %.7s", config.name.c_str(), how,
        verified,
        record.address[0].pn);
    say(batch_refs.brief, "%s verified, next is %.7s", verified, record.address[0].pn);
    return BatchStart::go;
}

BatchStart say_outcome_unknown(const OpenConfig& config)
{
    say(batch_refs.reason,
        "%s: the last run was stopped while writing %.7s, so that pager's outcome is unknown: check it "
        "with --verify %s, then run again with --resume again if it differs or --resume next if it is "
        "the same",
        config.name.c_str(), record.address[0].pn, config.name.c_str());
    // The editor's message line has room for the gist only.
    say(batch_refs.brief, "%.7s outcome unknown: --verify, --resume", record.address[0].pn);
    return BatchStart::unknown;
}

}  // namespace

uint8_t read_batch_journal(const OpenConfig& config, BatchJournal& journal, uint8_t& refused)
{
    refused = 0;
    const char* name = config.journal.c_str();
    char text[1024] = {};
    size_t have = 0;
    bool longer = false;
    bool missing = false;
    const std::span<uint8_t> room(reinterpret_cast<uint8_t*>(text), sizeof text - 1);
    std::string why;
    if (!platform::read_owned_file_once(name, config.owner, room, have, longer, missing, why)) {
        if (missing) return 0;
        refused = 1;
        say(batch_refs.reason, "%s: %s (remove it to start the batch afresh)", name, why.c_str());
        say(batch_refs.brief, "its .refs file: %s", why.c_str());
        return 0;
    }
    text[have] = '\0';
    if (longer || std::strlen(text) != have) return 0;
    return parse_journal(text, journal) ? 1 : 0;
}

uint8_t write_batch_journal(const OpenConfig& config, const BatchJournal& journal)
{
    const char* name = config.journal.c_str();
    // Never replaced when it is not ours to take: someone else's file stays as it is.
    char probe[1];
    size_t have = 0;
    bool longer = false;
    bool missing = false;
    std::string why;
    if (!platform::read_owned_file_once(name, config.owner, std::span<uint8_t>(reinterpret_cast<uint8_t*>(probe), 0),
                                        have, longer, missing, why) &&
        !missing) {
        say(batch_refs.reason, "%s: %s", name, why.c_str());
        return 0;
    }
    // References never taken are NUL bytes, which count as 0000000.
    char refs[3][8] = {};
    const char* fixed[3] = {journal.refs.fix_pub_addr1, journal.refs.fix_pub_addr2, journal.refs.fix_pub_addr3};
    for (int r = 0; r < 3; ++r) int_to_asc(asc_to_int(fixed[r]), refs[r]);
    char text[512];
    const int n = std::snprintf(text, sizeof text,
                                "%s\nstep %s\nframes %u %u %u %u\nreferences %.7s %.7s %.7s\n"
                                "addresses %.7s %.7s %.7s %.7s\n",
                                TAG, STEP_NAMES[static_cast<uint8_t>(journal.step)],
                                static_cast<unsigned>(journal.refs.frame0 & 7),
                                static_cast<unsigned>(journal.refs.jump_frame1 & 7),
                                static_cast<unsigned>(journal.refs.jump_frame2 & 7),
                                static_cast<unsigned>(journal.refs.jump_frame3 & 7), refs[0], refs[1], refs[2],
                                journal.addresses[0], journal.addresses[1], journal.addresses[2], journal.addresses[3]);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof text) {
        say(batch_refs.reason, "%s: the journal does not fit", name);
        return 0;
    }
    // Made by root for the configuration's owner, the journal is that owner's, as CONFIG is.
    platform::ReplaceOptions beside_config;
    beside_config.owner_like = config.path;
    if (!platform::Replacement::write_whole(name,
                                            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text),
                                                                     static_cast<size_t>(n)),
                                            why, beside_config)) {
        say(batch_refs.reason, "%s: %s", name, why.c_str());
        return 0;
    }
    return 1;
}

void journal_of_record(JournalStep step, BatchJournal& journal)
{
    journal.step = step;
    journal.refs = numbering;
    for (int a = 0; a < 4; ++a) std::snprintf(journal.addresses[a], 8, "%.7s", record.address[a].pn);
}

BatchStart numbered_batch_refusal(const OpenConfig& config, ResumeChoice resume)
{
    batch_refs.notice[0] = '\0';
    batch_refs.reason[0] = '\0';
    batch_refs.brief[0] = '\0';
    BatchJournal journal;
    uint8_t refused = 0;
    if (!read_batch_journal(config, journal, refused)) return refused ? BatchStart::refused : BatchStart::go;
    if (same_addresses(journal) && journal.step == JournalStep::writing && resume == ResumeChoice::none) {
        return say_outcome_unknown(config);
    }
    return BatchStart::go;
}

BatchStart start_numbered_batch(const OpenConfig& config, ResumeChoice resume)
{
    batch_refs.notice[0] = '\0';
    batch_refs.reason[0] = '\0';
    batch_refs.brief[0] = '\0';
    batch_refs.transfer_journaled = 0;
    BatchJournal journal;
    uint8_t refused = 0;
    if (!read_batch_journal(config, journal, refused)) return refused ? BatchStart::refused : BatchStart::go;

    if (same_addresses(journal)) {
        take_refs(journal);
        switch (journal.step) {
        case JournalStep::ready: return BatchStart::go;
        case JournalStep::verified:
            return complete_advance(config, "the last run verified");
        case JournalStep::writing:
            switch (resume) {
            case ResumeChoice::none: return say_outcome_unknown(config);
            case ResumeChoice::next:
                return complete_advance(config, "as --resume next says, the last run verified");
            case ResumeChoice::again:
                if (!journal_ready(config)) return BatchStart::not_saved;
                say(batch_refs.notice, "%s: as --resume again says, %.7s is written again", config.name.c_str(),
                    record.address[0].pn);
                return BatchStart::go;
            }
        }
        return BatchStart::go;
    }
    if (journal.step == JournalStep::verified) {
        // Killed between saving CONFIG and the journal's last step: CONFIG
        // holds what the advance from the journal gives.
        const Record loaded = record;
        const Numbering fresh = numbering;
        for (int a = 0; a < 4; ++a) std::memcpy(record.address[a].pn, journal.addresses[a], 8);
        numbering = journal.refs;
        update_all_addr();
        bool advanced = true;
        for (int a = 0; a < 4; ++a) {
            if (std::memcmp(record.address[a].pn, loaded.address[a].pn, 7) != 0) advanced = false;
        }
        const Numbering after = numbering;
        record = loaded;
        numbering = advanced ? after : fresh;
        if (advanced && !journal_ready(config)) return BatchStart::not_saved;
    }
    // Otherwise CONFIG was saved anew since: a new batch, on the references of the load.
    return BatchStart::go;
}

uint8_t journal_before_transfer(const OpenConfig& config)
{
    journal_of_record(JournalStep::writing, batch_refs.before);
    if (!write_batch_journal(config, batch_refs.before)) return 0;
    batch_refs.transfer_journaled = 1;
    return 1;
}

uint8_t journal_after_transfer(const OpenConfig& config, uint8_t verified)
{
    batch_refs.notice[0] = '\0';
    if (!batch_refs.transfer_journaled) return 1;
    batch_refs.transfer_journaled = 0;
    BatchJournal journal = batch_refs.before;
    if (!verified) {
        // The pager did not take the addresses: they go to the next one.
        journal.step = JournalStep::ready;
        if (write_batch_journal(config, journal)) return 1;
        const size_t n = std::strlen(batch_refs.reason);
        std::snprintf(batch_refs.reason + n, sizeof batch_refs.reason - n,
                      "; the next run asks what became of this pager (--resume again)");
        return 0;
    }
    journal.step = JournalStep::verified;
    if (!write_batch_journal(config, journal)) {
        const size_t n = std::strlen(batch_refs.reason);
        std::snprintf(batch_refs.reason + n, sizeof batch_refs.reason - n,
                      "; CONFIG keeps this pager's addresses and the next run asks for --resume next");
        return 0;
    }
    const uint8_t encoded = conv_databufout();
    if (encoded != ENC_OK) {
        // The numbering has run into addresses it may not give: CONFIG
        // keeps the pager just verified, and the journal says it verified,
        // so no run writes that number again before the file is mended.
        say(batch_refs.notice, "%s: no next number after %.7s: %s; the file keeps %.7s, which the next run will "
            "not write again", config.name.c_str(), journal.addresses[0], address_refusal(encoded),
            journal.addresses[0]);
        return 1;
    }
    if (!save_config_back(config)) {
        say(batch_refs.reason, "%s: the next addresses not saved: %s (the next run saves them)", config.name.c_str(),
            file_error());
        return 0;
    }
    if (!journal_ready(config)) {
        const size_t n = std::strlen(batch_refs.reason);
        std::snprintf(batch_refs.reason + n, sizeof batch_refs.reason - n, " (the next run completes it)");
        return 0;
    }
    return 1;
}

void number_editor_from_loaded(uint8_t numbers) { batch_refs.editor_numbers = numbers != 0 ? 1 : 0; }

const OpenConfig* editor_numbered_config()
{
    if (!batch_refs.editor_numbers || !config_is_held() || !incrementing_format()) return nullptr;
    return &opened_config();
}

uint8_t save_batch_refs(const OpenConfig& config) { return journal_ready(config) ? 1 : 0; }

}  // namespace tvx
