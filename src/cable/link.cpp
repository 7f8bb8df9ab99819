// The port and the clock under the cable layer.
#include "cable/link.h"

namespace tvx {

namespace {

CableLink g_link;   // both nullptr: the program's cable and clock

}  // namespace

LinkInUse::LinkInUse(const CableLink& link) : outer_(g_link) { g_link = link; }

LinkInUse::~LinkInUse() { g_link = outer_; }

uint8_t link_in(uint16_t address)
{
    return g_link.port != nullptr ? g_link.port->read(address) : port_in(address);
}

void link_out(uint16_t address, uint8_t value)
{
    if (g_link.port != nullptr) {
        g_link.port->write(address, value);
    } else {
        port_out(address, value);
    }
}

void link_drive(const CableLine& line, bool high)
{
    if (g_link.port == nullptr) {
        drive_line(line, high);
        return;
    }
    // The same read and write back as drive_line, so every other line keeps its level.
    const uint8_t now = link_in(line.reg);
    link_out(line.reg, static_cast<uint8_t>(high ? now | line.mask : now & ~line.mask));
}

void link_wait(uint32_t ticks)
{
    if (g_link.clock != nullptr) {
        g_link.clock->wait(ticks);
    } else {
        clock_wait_ticks(ticks);
    }
}

const char* link_port_failure()
{
    return g_link.port != nullptr ? port_failure_of(*g_link.port) : port_failure();
}

void link_clear_failure()
{
    if (g_link.port != nullptr) {
        g_link.port->clear_failure();
    } else {
        port_clear_failure();
    }
}

void link_keep_written()
{
    if (g_link.port != nullptr) {
        g_link.port->keep_written();
    } else {
        port_keep_written();
    }
}

}  // namespace tvx
