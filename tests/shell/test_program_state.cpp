// The one reset of the program state: whatever a session, a command or a
// failed transfer left behind, the next start sees none of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cable/at24c01.h"
#include "cable/buffers.h"
#include "cable/transfer.h"
#include "model/numbering.h"
#include "model/record.h"
#include "platform/port.h"
#include "screen/editor_state.h"
#include "screen/message.h"
#include "production/journal.h"
#include "production/config_file.h"
#include "shell/cli.h"
#include "production/pager_io.h"
#include "production/production_log.h"
#include "shell/program_state.h"

namespace tvx::test {
namespace {

// A back end whose files could not be written: the run remembers it.
class FailedFilesPort final : public platform::PortBackend {
public:
    uint8_t read(uint16_t) override { return 0x00; }
    void write(uint16_t, uint8_t) override {}
    // The notice is not empty, which is how this back end reports a failure; reads and writes
    // themselves do nothing but answer zero.
    std::string take_notice() override { return "state file not written"; }
};

// Every module's state as a session could leave it.
void leave_everything_changed()
{
    // The values written from here on differ from the ones the test expects after the reset, such
    // as frame0 at 7 against 0. A field checked below but left untouched here could pass even if
    // the reset skipped it, so a new field belongs in both places.
    record.wri_format = 2;
    record.pubbox[4].active = 0;
    std::memcpy(record.address[0].pn, "1234567", 7);
    buffers.databufout[5] = 0x5A;
    buffers.rarray2[3] = 1;
    numbering.frame0 = 7;
    numbering.current_frame = -3;
    editor.keycode = 0x1559;
    editor.work = WORK_COMMAND;
    editor.commode = COM_LOAD_NAME;
    editor.mode = 8;
    editor.submode = 3;
    editor.digit = 1;
    editor.modelr = 'R';
    editor.held_message = MSG_NOT_EDITABLE;
    // Only the two characters are copied, without a terminating zero. The later comparison with ""
    // then needs the reset to clear at least the first byte.
    std::memcpy(editor.entry_length, "35", 2);
    std::memcpy(editor.filename, "CONFIG", 6);
    editor.filedigit = 6;
    editor.record_preloaded = 1;
    eeprom_bus.nak_first = NAK_DATA;
    eeprom_bus.power_low_seen = 1;
    eeprom_bus.e2answered = 1;
    transfer.fail_cause = FAIL_ARRAY;
    transfer.fail_index = 12;
    // The length of 11 is ten characters plus the terminating zero, so the text ends cleanly
    // whatever the buffer held before.
    std::memcpy(transfer.port_text, "port: gone", 11);
    std::memcpy(pager_io.result_note, "(log not written)", 18);
    pager_io.advanced_following = 3;
    pager_io.log_write_failed = 1;
    config_load.busy = 1;
    std::memcpy(config_load.reason, "in use", 7);
    number_editor_from_loaded(1);
    config_load.opened.path = "BATCH.CFG";
    batch_refs.not_kept = 1;
    FailedFilesPort port;
    // The notice has to be taken while this port is installed. The port is a local object, so the
    // back end is set to null again before the function returns and no pointer to it outlives it.
    platform::set_port_backend(&port);
    take_cable_notice();
    platform::set_port_backend(nullptr);
    cli.progress = 1;
    cli.progress_shown = 1;
    cli.result_label = "pager 7: ";
    set_log_cable("/dev/parport1");
    set_log_order("BATCH.CFG");
    set_log_sequence(7);
    const std::string log = ::testing::TempDir() + "tvx-program-state.csv";
    // ASSERT_EQ needs a function that returns void, as this one does. A failure leaves the helper
    // at this point and prints the log's own error text.
    ASSERT_EQ(open_log(log.c_str()), 1) << log_error();
    // This removes the file from the temporary directory but does not close the log, so the later
    // check for a closed log depends on the reset.
    std::remove(log.c_str());
    output.stdout_error = 5;
}

TEST(ProgramState, TheResetPutsEveryModulesStateBackAsAtStart)
{
    leave_everything_changed();
    // Shows that the failed notice was really recorded; without it, the check for 0 after the
    // reset could pass with nothing to clear.
    ASSERT_EQ(cable_files_failed(), 1);

    reset_program_state();

    // The byte comparison covers the whole record, so the changed format, pubbox entry and address
    // need no checks of their own.
    const Record defaults{};
    EXPECT_EQ(std::memcmp(&record, &defaults, sizeof record), 0) << "the record at its defaults";
    EXPECT_EQ(buffers.databufout, Image{});
    EXPECT_EQ(buffers.rarray2, DecoderArray{});
    EXPECT_EQ(numbering.frame0, 0);
    EXPECT_EQ(numbering.current_frame, 0);

    EXPECT_EQ(editor.keycode, 0);
    EXPECT_EQ(editor.work, WORK_NAVIGATION);
    EXPECT_EQ(editor.commode, COM_EXIT_ASK);
    EXPECT_EQ(editor.mode, 0);
    EXPECT_EQ(editor.submode, 0);
    EXPECT_EQ(editor.digit, 0);
    // The starting value is a letter, not zero, so clearing the editor's bytes would not be
    // enough.
    EXPECT_EQ(editor.modelr, 'L');
    EXPECT_EQ(editor.held_message, 0) << "no message left to swallow the next session's first key";
    EXPECT_STREQ(editor.entry_length, "");
    EXPECT_STREQ(editor.filename, "");
    EXPECT_EQ(editor.filedigit, 0);
    EXPECT_EQ(editor.record_preloaded, 0);

    EXPECT_EQ(eeprom_bus.nak_first, NAK_NONE);
    EXPECT_EQ(eeprom_bus.power_low_seen, 0);
    EXPECT_EQ(eeprom_bus.e2answered, 0);
    EXPECT_EQ(transfer.fail_cause, FAIL_NONE);
    EXPECT_EQ(transfer.fail_index, 0);
    EXPECT_STREQ(transfer_fail_reason(), "");
    EXPECT_STREQ(pager_io.result_note, "");
    EXPECT_EQ(pager_io.advanced_following, 0);
    EXPECT_EQ(pager_io.log_write_failed, 0);
    EXPECT_EQ(config_load.busy, 0);
    EXPECT_STREQ(config_load.reason, "");
    EXPECT_EQ(cable_files_failed(), 0) << "a cable file that failed in an earlier run";
    EXPECT_EQ(batch_refs.editor_numbers, 0) << "no F1 of the next session keeps an earlier session's file";
    EXPECT_EQ(opened_config().path, "") << "nor numbers from an earlier session's configuration";
    EXPECT_EQ(batch_refs.not_kept, 0);
    // With no cable set the name reads "none", not an empty text.
    EXPECT_STREQ(cable_name(), "none") << "an error of the next run names its own cable";
    EXPECT_EQ(cli.progress, 0);
    EXPECT_EQ(cli.progress_shown, 0);
    EXPECT_STREQ(cli.result_label, "") << "no result line of the next run labelled as a batch's";
    EXPECT_EQ(log_is_open(), 0) << "no line of the next run in this run's log";
    EXPECT_STREQ(production_log.order, "") << "no line of the next run names this run's order";
    EXPECT_EQ(production_log.sequence, 0u);
    EXPECT_STREQ(log_run(), "") << "the next run is a run of its own";
    EXPECT_EQ(standard_output_failed(), 0) << "an earlier run's broken pipe";
}

}  // namespace
}  // namespace tvx::test
