// Routing of port_in/port_out to the selected cable back end, and the two
// back ends that need no hardware: no cable and the recording wrapper.
#include "platform/port.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace tvx {

namespace {

// The three registers of the first parallel port are all the cable has.
bool is_parallel_port_register(uint16_t address)
{
    return address == PORT_DATA || address == PORT_STATUS || address == PORT_CONTROL;
}

platform::NoCablePort& builtin_no_cable()
{
    static platform::NoCablePort port;
    return port;
}

}  // namespace

PortState port_state;
PortNotices port_notices;

// Any other address reads as an open bus (0xFF), as an unused ISA port did;
// nothing is behind it, so the back end never sees it.
uint8_t port_in(uint16_t address)
{
    if (!is_parallel_port_register(address)) return 0xFF;
    return platform::port_backend().read(address);
}

// Writes to any other address go nowhere, so a stray address can never
// reach a real port.
void port_out(uint16_t address, uint8_t value)
{
    if (!is_parallel_port_register(address)) return;
    platform::port_backend().write(address, value);
    if (port_state.write_hook != nullptr) port_state.write_hook(address, value);
}

// A fixed buffer: the text is asked for after the transfer, when the back
// end may already hold its next failure.
const char* port_failure() { return port_failure_of(platform::port_backend()); }

const char* port_failure_of(platform::PortBackend& backend)
{
    char* text = port_notices.failure_text;
    const platform::PortFailure failure = backend.failure();
    if (failure.operation == nullptr) return nullptr;
    std::snprintf(text, sizeof port_notices.failure_text, "%s failed: %s", failure.operation, std::strerror(failure.error));
    return text;
}

void set_port_write_hook(void (*hook)(uint16_t address, uint8_t value)) { port_state.write_hook = hook; }

void port_clear_failure() { platform::port_backend().clear_failure(); }

void port_keep_written() { platform::port_backend().keep_written(); }

const char* take_cable_notice()
{
    const std::string notice = platform::port_backend().take_notice();
    std::snprintf(port_notices.notice, sizeof port_notices.notice, "%s", notice.c_str());
    if (!notice.empty()) port_notices.files_failed = true;
    return port_notices.notice;
}

uint8_t cable_files_failed() { return port_notices.files_failed ? 1 : 0; }

uint8_t cable_present() { return platform::port_backend().present() ? 1 : 0; }

namespace platform {

void set_port_backend(PortBackend* backend) { port_state.backend = backend; }

PortBackend& port_backend() { return port_state.backend != nullptr ? *port_state.backend : builtin_no_cable(); }

uint8_t NoCablePort::read(uint16_t address)
{
    switch (address) {
    case PORT_DATA: return data_;
    case PORT_STATUS: return 0x00;  // nothing answers, not even POWER DETECT
    case PORT_CONTROL: return control_;
    default: return 0xFF;
    }
}

void NoCablePort::write(uint16_t address, uint8_t value)
{
    if (address == PORT_DATA) data_ = value;
    else if (address == PORT_CONTROL) control_ = value;
}

uint8_t RecordingPort::read(uint16_t address)
{
    const uint8_t value = inner_.read(address);
    events_.push_back(PortEvent{clock_now_ticks(), false, address, value});
    return value;
}

void RecordingPort::write(uint16_t address, uint8_t value)
{
    events_.push_back(PortEvent{clock_now_ticks(), true, address, value});
    inner_.write(address, value);
}

}  // namespace platform
}  // namespace tvx
