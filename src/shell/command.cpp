// The command flow behind Esc and F1-F4: a command key's handler runs its
// command as far as it goes without the operator, and leaves the editor in a
// state that waits for the answer (Y, a file name, any key after a result);
// the key binding table gives that key to the handler of the answer.
#include "shell/command.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cable/buffers.h"
#include "model/address_problem.h"
#include "model/decoder.h"
#include "model/encoder.h"
#include "model/maildrop.h"
#include "model/numbering.h"
#include "model/record.h"
#include "model/record_fields.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/port.h"
#include "screen/cursor.h"
#include "screen/editing.h"
#include "screen/editor_state.h"
#include "screen/fields.h"
#include "screen/message.h"
#include "screen/paint.h"
#include "production/journal.h"
#include "production/config_file.h"
#include "shell/file_entry.h"
#include "production/pager_io.h"
#include "production/program_pager.h"

namespace tvx {

namespace {

void end_command()
{
    dispcommsg(MSG_MENU);
    editor.work = WORK_NAVIGATION;
}

// A command key starts its command where the editor stands: the cursor on
// the field, the first state of the flow set.
void enter_command(uint8_t first_state)
{
    editor.work = WORK_COMMAND;
    editor.commode = first_state;
    locate();
}

// A key that gave the editor back to navigation leaves the cursor on the field.
void end_command_key()
{
    if (editor.work == WORK_NAVIGATION) locate();
}

// An encoding that failed: page 1 with the offending address, its message
// and after it what is wrong, as a result's reason follows "fail!" (the
// message alone does not say which address clashes with which), and the
// next key puts the cursor on that address.
void show_address_error(uint8_t result)
{
    uint8_t address_index = 0;
    const uint8_t message = address_error(result, &address_index);
    editor.mode = FIELD_PN;
    dispmenu();
    dispconfig();
    editor.submode = address_index;
    dispcommsg(message);
    const AddressProblem problem = address_problem_of(result);
    char full[160];
    char brief[80];
    describe_address_problem(problem, record, full, sizeof full, Wording::full);
    const size_t length = describe_address_problem(problem, record, brief, sizeof brief, Wording::brief);
    // The longer messages leave little room: the brief reason ends at the
    // last word that fits, and goes when not even the address it names does
    // ("address 1 2004000"), rather than a stub of it running into the frame.
    constexpr size_t NAMED_ADDRESS = 17;
    constexpr int LINE_END = 1 + MESSAGE_WIDTH;   // the message line's last cell, as dispmsgtail reckons
    const int room = LINE_END - con_wherex();
    if (room <= 0 || length > static_cast<size_t>(room)) {
        size_t cut = room > 0 ? static_cast<size_t>(room) : 0;
        while (cut > 0 && brief[cut] != ' ') --cut;
        brief[cut >= NAMED_ADDRESS ? cut : 0] = '\0';
    }
    color(COLOUR_FRAME);
    if (brief[0] != '\0') dispmsgtail_fitting(full, brief);
    color(COLOUR_TYPED);
    editor.commode = COM_RESULT;
}

// The editor's field group of a record field; a drop's title, which no
// page shows, is mended through its drop.
uint8_t group_of_field(FieldId id) { return id == FieldId::drop_title ? FIELD_DROP_LENGTH : field_group_of(id); }

// A value outside its list stops F1 before anything is written, shown as an
// address error is: the field's page, the field and its value on the message
// line, and the next key puts the cursor on it, so Space or typing mends it.
bool values_refused()
{
    FieldRef bad{};
    const Failure refused = check_values_for_write(&bad);
    if (refused.status == EXIT_DONE) return false;
    const uint8_t group = group_of_field(bad.id);
    // The repaint of the field's page starts at the page's first field.
    editor.mode = group;
    dispmenu();
    dispconfig();
    editor.mode = group;
    editor.submode = group_count(*field_group(group)) > 1 ? bad.index : 0;
    editor.digit = 0;
    dispcommsg(0);
    char line[sizeof refused.reason];
    std::snprintf(line, sizeof line, "%s", refused.reason);
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    color(COLOUR_KEYS);
    dispmsgtail(line);
    color(COLOUR_TYPED);
    editor.commode = COM_RESULT;
    return true;
}

// With no cable there is nothing to try; the operator's edits stay.
bool cable_missing()
{
    if (cable_present()) return false;
    dispcommsg(MSG_NO_CABLE);
    editor.commode = COM_RESULT;
    return true;
}

bool cable_has_power(const char* command)
{
    if (check_power(command)) return true;
    dispcommsg(MSG_NO_POWER);
    color(COLOUR_FRAME);
    // The way on first, where it fits: the edits are all still there.
    dispmsgtail_fitting("(seat the pager, check its battery, then F1 or F2 again)", "(seat it, check its battery)");
    dispmsgtail(pager_io.result_note);
    color(COLOUR_TYPED);
    editor.commode = COM_NO_POWER;
    return false;
}

void show_verifying() { dispcommsg(MSG_VERIFYING); }

// F1 that wrote nothing: "fail!", then why, or `brief` where that does not fit.
void paint_nothing_written(const PagerOutcome& outcome, const char* brief)
{
    color(COLOUR_FRAME);
    con_printf("fail!");
    char note[sizeof outcome.record_reason + 32];
    std::snprintf(note, sizeof note, "(%s; nothing written)", outcome.record_reason);
    dispmsgtail_fitting(note, brief);
    color(COLOUR_TYPED);
    editor.commode = COM_RESULT;
}

void write_sequence()
{
    if (cable_missing() || !cable_has_power("write")) return;
    dispcommsg(MSG_WRITING);
    const uint8_t result = encode_for_write();
    if (result != ENC_OK) {
        show_address_error(result);
        return;
    }
    // A batch numbered from a held file keeps each pager's record as
    // --write does, so a kill or an exit without F3 never gives its numbers again.
    PagerSteps steps;
    steps.before_verify = show_verifying;
    const OpenConfig* config = editor_numbered_config();
    const PagerOutcome outcome = program_pager(config, steps);
    if (outcome.result == PagerResult::no_number) {
        // Nothing written: the order is complete, or its next number does not encode.
        paint_nothing_written(outcome, "(no number left in the order; nothing written)");
        return;
    }
    if (outcome.result == PagerResult::not_started) {
        batch_refs.not_kept = 1;
        paint_nothing_written(outcome, "(its .refs file not saved; nothing written)");
        return;
    }
    const bool same = outcome.result == PagerResult::verified;
    const Failure& written = outcome.pager;
    const uint8_t kept = outcome.kept;
    color(COLOUR_FRAME);
    if (same) {
        con_printf("ok!");
        // The operator still sees which number this pager got.
        if (pager_io.advanced_following != 0) dispmsgtail(pager_io.written_address);
    } else {
        con_printf("fail!");
        dispmsgtail(written.reason);
    }
    dispmsgtail(pager_io.result_note);
    if (!kept) {
        batch_refs.not_kept = 1;
        char note[sizeof outcome.record_reason + 32];
        std::snprintf(note, sizeof note, "(%s)", outcome.record_reason);
        const bool record_failed = same && std::strncmp(outcome.record_reason, "verified", 8) == 0;
        dispmsgtail_fitting(note, record_failed ? batch_refs.brief
                                  : same        ? "(next addresses not saved)"
                                                : "(its .refs file not saved)");
    } else if (config != nullptr && batch_refs.notice[0] != '\0') {
        // No next number: the file keeps this pager's, for the operator to mend.
        dispmsgtail_fitting(batch_refs.notice, "(no next number: the file keeps this pager's)");
    }
    color(COLOUR_TYPED);
    // The next pager's addresses come last: painting them takes the cursor
    // off the message line, and a note after that would land on the page.
    if (same && pager_io.advanced_following != 0) show_advanced_addresses(pager_io.advanced_following);
    // The operator has "ok!" before them: the journal lets go of the pager.
    if (same) pager_outcome_seen(config);
    editor.commode = COM_RESULT;
}

void read_sequence()
{
    if (cable_missing() || !cable_has_power("read")) return;
    dispcommsg(MSG_READING);
    const Failure read = read_configuration("read");
    if (read.status != EXIT_DONE) {
        color(COLOUR_FRAME);
        con_printf("fail!");
        dispmsgtail(read.reason);
        dispmsgtail(pager_io.result_note);
        color(COLOUR_TYPED);
        editor.commode = COM_RESULT;
        return;
    }
    comchkcs();
    // What is on the page now is the pager's, not the file's next pager:
    // numbering on from it must not move the file's batch.
    number_editor_from_loaded(0);
    // Numbering follows the addresses just read, not references from long ago.
    if (incrementing_format()) get_init_frame();
    const char* note = log_result("read", "ok", "");
    if (note[0] != '\0') {
        // The read itself went well; only the log needs the operator.
        dispcommsg(MSG_READING);
        color(COLOUR_FRAME);
        con_printf("ok!");
        dispmsgtail(note);
        color(COLOUR_TYPED);
        editor.commode = COM_RESULT;
        editor.work = WORK_COMMAND;
    }
}

void save_check()
{
    const uint8_t result = conv_databufout();
    if (result != ENC_OK) {
        show_address_error(result);
        return;
    }
    begin_save_name();
    editor.commode = COM_SAVE_NAME;
}

void save_sequence()
{
    if (comsave()) keep_batch_refs(editor.filename);
}

// What a load changes of the program before its journal is looked at, so a
// refused one can give it all back.
struct LoadedBefore {
    Buffers buffers;
    Record record;
    Numbering numbering;
    uint8_t text = 0;
    OpenConfig opened;
};

// The editor freezes while a load waits for another run's lock; the
// operator is told why before the wait.
void say_waiting_for_lock()
{
    dispcommsg(MSG_LOADING);
    color(COLOUR_FRAME);
    con_printf("waiting for another run to let go of it...");
    color(COLOUR_TYPED);
    // The screen reaches the terminal at each look at the keyboard.
    bios_key_ready();
}

void load_failed(const char* reason, const char* brief)
{
    dispcommsg(MSG_LOADING);
    color(COLOUR_FRAME);
    con_printf("load file error!");
    dispmsgtail_fitting(reason, brief);
    color(COLOUR_TYPED);
    editor.commode = COM_RESULT;
}

void load_sequence()
{
    dispcommsg(MSG_LOADING);
    const LoadedBefore before{buffers, record, numbering, config_load.text, config_load.opened};
    // An incrementing configuration is held until the next load or the end,
    // so no other run numbers the same batch meanwhile; until its journal is
    // seen to allow it, any file held before stays held.
    if (!load_config_file(editor.filename, ConfigHold::candidate, say_waiting_for_lock)) {
        load_failed(config_load.reason, config_load.brief);
        return;
    }
    conv_databufin();
    const bool numbered = incrementing_format();
    if (numbered) get_init_frame();
    // A write cut short leaves a pager that may hold these addresses
    // already: numbering on from them could give two pagers one address.
    if (numbered && numbered_batch_refusal(opened_config()) != BatchStart::go) {
        drop_config_candidate();
        buffers = before.buffers;
        record = before.record;
        numbering = before.numbering;
        config_load.text = before.text;
        config_load.opened = before.opened;
        load_failed(batch_refs.reason, batch_refs.brief);
        return;
    }
    keep_config_candidate();
    hold_config_while_numbering();
    number_editor_from_loaded(numbered ? 1 : 0);
    // The batch goes on where its journal says, completing an advance a
    // killed run verified, exactly as --write does.
    const BatchStart start = numbered ? start_numbered_batch(opened_config()) : BatchStart::go;
    // The addresses on the page are those of the batch, advanced or not.
    dispconfig();
    dispcommsg(MSG_MENU);
    editor.work = WORK_NAVIGATION;
    const char* full = start == BatchStart::go ? batch_refs.notice : batch_refs.reason;
    if (numbered && full[0] != '\0') {
        dispcommsg(MSG_LOADING);
        color(COLOUR_FRAME);
        con_printf("ok!");
        dispmsgtail_fitting(full, batch_refs.brief);
        color(COLOUR_TYPED);
        editor.commode = COM_RESULT;
        editor.work = WORK_COMMAND;
    }
}

}  // namespace

// A batch numbers on from the editor exactly as from --write: the
// references live beside the file in FILE.refs, and a save of an
// incrementing configuration writes them there with its addresses.
void keep_batch_refs(const char* file)
{
    if (!incrementing_format()) return;
    OpenConfig saved;
    std::string why;
    if (open_config_name(file, saved, why)) {
        if (save_batch_refs(saved)) return;
        why = batch_refs.reason;
    }
    // The file itself is saved; the next run only takes the references afresh.
    char note[sizeof batch_refs.reason + 32];
    std::snprintf(note, sizeof note, "(references not saved: %s)", why.c_str());
    // Where that does not fit, the reason without the journal's name: the
    // operator has just typed the file's.
    const size_t named = why.find(".refs: ");
    const std::string reason = named == std::string::npos ? why : why.substr(named + 7);
    char brief[sizeof note];
    std::snprintf(brief, sizeof brief, "(references not saved: %s)", reason.c_str());
    color(COLOUR_FRAME);
    dispmsgtail_fitting(note, brief);
    color(COLOUR_TYPED);
}

void ask_exit()
{
    enter_command(COM_EXIT_ASK);
    dispcommsg(MSG_EXIT_ASK);
    editor.commode = COM_EXIT_ANSWER;
}

void exit_program()
{
    con_clear();
    editor.commode = COM_END;
}

void start_write()
{
    if (chk_pboxlength(editor.submode)) {
        enter_command(COM_WRITE);
        if (!cable_missing() && !values_refused()) write_sequence();
    } else {
        enter_command(COM_WRITE_CORRECT_ASK);
        // No correction is worth asking for a write that cannot happen.
        if (!cable_missing() && !values_refused()) {
            dispcommsg(MSG_CORRECT_WRITE);
            editor.commode = COM_WRITE_CORRECT_ANSWER;
        }
    }
    end_command_key();
}

void start_read()
{
    enter_command(COM_READ);
    read_sequence();
    end_command_key();
}

void start_save()
{
    if (chk_pboxlength(editor.submode)) {
        enter_command(COM_SAVE_CHECK);
        save_check();
    } else {
        enter_command(COM_SAVE_CORRECT_ASK);
        dispcommsg(MSG_CORRECT_SAVE);
        editor.commode = COM_SAVE_CORRECT_ANSWER;
    }
    end_command_key();
}

void start_load()
{
    enter_command(COM_LOAD_ASK);
    begin_load_name();
    editor.commode = COM_LOAD_NAME;
}

void return_to_menu()
{
    end_command();
    end_command_key();
}

void correct_drops_and_write()
{
    correct_pboxlength(editor.submode);
    show_corrected_drops();
    editor.commode = COM_WRITE;
    write_sequence();
    end_command_key();
}

void correct_drops_and_save()
{
    correct_pboxlength(editor.submode);
    show_corrected_drops();
    editor.commode = COM_SAVE_CHECK;
    save_check();
    end_command_key();
}

// The name was typed in its own colour; what the command paints is in the editor's.
void finish_save_name()
{
    color(COLOUR_TYPED);
    if (fileexist(editor.filename)) {
        dispcommsg(MSG_FILE_EXISTS);
        editor.commode = COM_OVERWRITE_ANSWER;
    } else {
        save_sequence();
    }
    end_command_key();
}

void overwrite_file()
{
    save_sequence();
    end_command_key();
}

void finish_load_name()
{
    color(COLOUR_TYPED);
    load_sequence();
    end_command_key();
}

}  // namespace tvx
