// The port and the clock under the cable layer.
#include "cable/link.h"

namespace tvx {

CableLink cable_link;

LinkInUse::LinkInUse(const CableLink& link) : outer_(cable_link) { cable_link = link; }

LinkInUse::~LinkInUse() { cable_link = outer_; }

uint8_t link_in(uint16_t address)
{
    return cable_link.port != nullptr ? cable_link.port->read(address) : port_in(address);
}

void link_out(uint16_t address, uint8_t value)
{
    if (cable_link.port != nullptr) {
        cable_link.port->write(address, value);
    } else {
        port_out(address, value);
    }
}

void link_drive(const CableLine& line, bool high)
{
    if (cable_link.port == nullptr) {
        drive_line(line, high);
        return;
    }
    // The same read and write back as drive_line, so every other line keeps its level.
    const uint8_t now = link_in(line.reg);
    link_out(line.reg, static_cast<uint8_t>(high ? now | line.mask : now & ~line.mask));
}

void link_wait(uint32_t ticks)
{
    if (cable_link.clock != nullptr) {
        cable_link.clock->wait(ticks);
    } else {
        clock_wait_ticks(ticks);
    }
}

const char* link_port_failure()
{
    return cable_link.port != nullptr ? port_failure_of(*cable_link.port) : port_failure();
}

void link_clear_failure()
{
    if (cable_link.port != nullptr) {
        cable_link.port->clear_failure();
    } else {
        port_clear_failure();
    }
}

void link_keep_written()
{
    if (cable_link.port != nullptr) {
        cable_link.port->keep_written();
    } else {
        port_keep_written();
    }
}

}  // namespace tvx
