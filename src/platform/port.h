// I/O ports of the first parallel port, on the cable back end chosen at
// start-up. The pager system calls only port_in and port_out; the back ends
// are ours (ppdev, the virtual pager, no cable, and wrappers for tests and
// the trace).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tvx {

namespace platform {
class PortBackend;
}

// The ports as the machine has them: the back end installed at start (none:
// no cable) and the write hook.
struct PortState {
    platform::PortBackend* backend = nullptr;
    void (*write_hook)(uint16_t, uint8_t) = nullptr;
};
extern PortState port_state;

// What the back end had to say in this run. A default-constructed value is
// nothing said, as at program start.
struct PortNotices {
    bool files_failed = false;    // kept for the run's exit status, long after the notice was shown
    char notice[160] = {};        // the words take_cable_notice() gives
    char failure_text[96] = {};   // the words port_failure() gives: asked for after the transfer, when
                                  // the back end may already hold its next failure
};
extern PortNotices port_notices;

inline constexpr uint16_t PORT_DATA = 0x378;     // data register, written and read back
inline constexpr uint16_t PORT_STATUS = 0x379;   // status register, read only
inline constexpr uint16_t PORT_CONTROL = 0x37A;  // control register

// Reads one register of the parallel port; any other address reads 0xFF.
uint8_t port_in(uint16_t address);
// Writes one register of the parallel port; writes to any other address are
// dropped.
void port_out(uint16_t address, uint8_t value);
// The first port access that failed since port_clear_failure(), as one
// short line ("PPWDATA failed: Input/output error"), or nullptr if none did.
const char* port_failure();
// Sets the function called after every port write (nullptr: none). It runs
// between line changes, so it must be cheap: a progress display checks a
// clock and returns. It gets the register and the value written.
void set_port_write_hook(void (*hook)(uint16_t address, uint8_t value));
// Forgets any failed port access: a transfer starts clean.
void port_clear_failure();
// Tells the back end that the pager now holds what was written, so that it
// keeps it (the virtual pager saves its state file; a real cable does nothing).
void port_keep_written();
// What went wrong with the cable's files (the virtual pager's state file,
// the trace) since the last call, as one short line; "" when nothing did.
const char* take_cable_notice();
// 1 once any cable file could not be written in this run.
uint8_t cable_files_failed();
// 1 when a cable stands behind the ports (a device or the virtual pager); 0
// when the program runs with none, so that no transfer is worth trying.
uint8_t cable_present();

namespace platform {

// The first access of a back end that did not reach the port.
struct PortFailure {
    int error = 0;                 // errno of the failed call
    const char* operation = nullptr;   // which call failed ("PPWDATA"); nullptr: none failed
};

// One cable back end: the three registers of a parallel port.
class PortBackend {
public:
    virtual ~PortBackend() = default;
    virtual uint8_t read(uint16_t address) = 0;
    virtual void write(uint16_t address, uint8_t value) = 0;
    // The first access that failed since clear_failure(); back ends that
    // cannot fail never report one.
    virtual PortFailure failure() const { return {}; }
    virtual void clear_failure() {}
    // See port_keep_written.
    virtual void keep_written() {}
    // Problems with the back end's files since the last call; "" if none.
    virtual std::string take_notice() { return {}; }
    // See cable_present.
    virtual bool present() const { return true; }
};

// Selects the back end behind port_in/port_out (not owned; nullptr selects
// the built-in no-cable back end).
void set_port_backend(PortBackend* backend);
// The back end currently behind port_in/port_out.
PortBackend& port_backend();

// No cable: keeps the data and control registers it was given, status reads
// 0x00 (so POWER DETECT reads 0).
class NoCablePort final : public PortBackend {
public:
    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    bool present() const override { return false; }

private:
    uint8_t data_ = 0;
    uint8_t control_ = 0;
};

// One port access as the recording wrapper saw it.
struct PortEvent {
    uint64_t tick;      // clock time of the access
    bool is_write;      // true for port_out, false for port_in
    uint16_t address;
    uint8_t value;      // value written, or value read
};

// Passes every access on to another back end and logs it with the clock's
// time (for tests).
class RecordingPort final : public PortBackend {
public:
    explicit RecordingPort(PortBackend& inner) : inner_(inner) {}
    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    PortFailure failure() const override { return inner_.failure(); }
    void clear_failure() override { inner_.clear_failure(); }
    void keep_written() override { inner_.keep_written(); }
    std::string take_notice() override { return inner_.take_notice(); }
    bool present() const override { return inner_.present(); }
    const std::vector<PortEvent>& events() const { return events_; }
    void clear() { events_.clear(); }

private:
    PortBackend& inner_;
    std::vector<PortEvent> events_;
};

// A real cable through Linux ppdev (/dev/parportN). Data and control are
// answered from copies of what was last written, so every line change costs
// exactly one ioctl; the first ioctl that fails is remembered.
class PpdevPort final : public PortBackend {
public:
    // Opens and claims the device; on failure returns nullptr and sets
    // `error` to one line naming the device and the reason.
    static std::unique_ptr<PpdevPort> open(const std::string& device, std::string& error);
    ~PpdevPort() override;
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    PortFailure failure() const override { return failure_; }
    void clear_failure() override { failure_ = {}; }

private:
    // Only open() can make one, so a PpdevPort always holds a claimed port.
    struct Claimed {
        explicit Claimed() = default;
    };
public:
    PpdevPort(Claimed, int fd, std::string device) : fd_(fd), device_(std::move(device)) {}

private:
    int fd_;
    std::string device_;
    uint8_t data_shadow_ = 0;
    uint8_t control_shadow_ = 0;
    PortFailure failure_;

    // Runs one ioctl; a failure is kept if it is the first since clear_failure().
    bool call(unsigned long request, const char* operation, unsigned char* value);
};

}  // namespace platform

// The first failed access of `backend` since its clear_failure(), said as
// port_failure() says it; nullptr if none failed.
const char* port_failure_of(platform::PortBackend& backend);

}  // namespace tvx
