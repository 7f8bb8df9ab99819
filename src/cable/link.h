// The port and the clock the cable layer drives. Every line change, sample
// and wait of a transfer goes through here, to the program's cable and clock
// or to the pair a caller hands one transfer (a dry run that counts the
// waits against no cable, without touching the program's own).
#pragma once

#include <cstdint>

#include "platform/cable_lines.h"
#include "platform/clock.h"
#include "platform/port.h"

namespace tvx {

// A port back end and a clock. Left at nullptr, each is the program's own:
// port_in/port_out (with the port write hook and the shutdown check between
// line changes) and the installed clock. A port given here gets its
// accesses directly, with neither.
struct CableLink {
    platform::PortBackend* port = nullptr;
    platform::Clock* clock = nullptr;
};

// The link the cable layer drives now; default-constructed: the program's cable and clock.
extern CableLink cable_link;

// Puts `link` under the cable layer for as long as it lives, then the link
// before it back: a transfer given a link drives that one from start to end.
class LinkInUse {
public:
    explicit LinkInUse(const CableLink& link);
    ~LinkInUse();
    LinkInUse(const LinkInUse&) = delete;
    LinkInUse& operator=(const LinkInUse&) = delete;

private:
    CableLink outer_;
};

// Reads one register of the port.
uint8_t link_in(uint16_t address);
// Writes one register of the port.
void link_out(uint16_t address, uint8_t value);
// Drives an output line's bit as drive_line does, on the link's port.
void link_drive(const CableLine& line, bool high);
// Waits `ticks` on the link's clock.
void link_wait(uint32_t ticks);
// The first failed access of the link's port since link_clear_failure, as
// port_failure() says it; nullptr if none failed.
const char* link_port_failure();
// Forgets the link's port failures: a transfer starts clean.
void link_clear_failure();
// Tells the link's port that the pager now holds what was written.
void link_keep_written();

}  // namespace tvx
