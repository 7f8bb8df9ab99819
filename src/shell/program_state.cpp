// The one reset of the whole program state, so that a test, a fuzz run or a
// second session in the same process never starts from what another left.
#include "shell/program_state.h"

#include "cable/at24c01.h"
#include "cable/buffers.h"
#include "cable/link.h"
#include "cable/transfer.h"
#include "model/numbering.h"
#include "model/record.h"
#include "platform/port.h"
#include "screen/editor_state.h"
#include "shell/batch.h"
#include "production/journal.h"
#include "shell/cli.h"
#include "shell/cli_order.h"
#include "production/config_file.h"
#include "production/pager_io.h"
#include "production/production_log.h"
#include "production/config_texts.h"

namespace tvx {

void reset_program_state()
{
    record = Record{};
    buffers = Buffers{};
    numbering = Numbering{};
    editor = EditorState{};
    eeprom_bus = EepromBusState{};
    transfer = TransferState{};
    pager_io = PagerIoState{};
    batch = BatchState{};
    config_load = ConfigLoad{};
    batch_refs = BatchRefsState{};
    port_notices = PortNotices{};
    cable_link = CableLink{};
    cli = CliState{};
    production_log = ProductionLogState{};
    output = OutputState{};
    order_run = OrderRunState{};
}

}  // namespace tvx
