// The real cable: the first parallel port driven through Linux ppdev.
//
// Every line function reads its register before it writes it, so reads of
// the data and control registers are answered from copies of the values last
// written: the levels we drive, at no ioctl's cost, and one ioctl per line
// change. A failed ioctl is remembered (the first one) so that the transfer
// it spoiled ends in failure instead of being judged on what we meant to send.
#include "platform/port.h"
#include "platform/shutdown.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/major.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tvx::platform {

namespace {

constexpr uint8_t CONTROL_OUTPUT_BITS = 0x0F;  // strobe, autofeed, init, select-in

bool names_usb_printer(const std::string& path)
{
    return path.rfind("/dev/usb/lp", 0) == 0;
}

// The one-line reason for an errno from stat, open or a ppdev ioctl.
std::string reason_for(int err)
{
    switch (err) {
    case EACCES:
    case EPERM: return "permission denied (add yourself to group lp)";
    // ppdev answers alike whoever holds the port: our own second instance
    // or the lp module.
    case ENXIO:
    case EBUSY: return "the port is in use: another program holds it, or the lp printer module does (rmmod lp)";
    // No port driver loaded, or no port on this machine.
    case ENOENT: return "no such device (load the drivers: sudo modprobe parport_pc ppdev)";
    case ENOTTY:
    case EINVAL: return "not a parallel port device";
    default: {
        std::string text = std::strerror(err);
        if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
        return text;
    }
    }
}

// Only a ppdev character device may receive our ioctls: the same request
// numbers can mean something else to another driver.
const char* refuse_node(const struct stat& st)
{
    if (S_ISCHR(st.st_mode) && major(st.st_rdev) == USB_CHAR_MAJOR)
        return "a USB printer adapter cannot drive single cable lines";
    if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != PP_MAJOR) return "not a parallel port device";
    return nullptr;
}

}  // namespace

std::unique_ptr<PpdevPort> PpdevPort::open(const std::string& device, std::string& error)
{
    const auto fail = [&](const std::string& reason) {
        error = device + ": " + reason;
        return std::unique_ptr<PpdevPort>{};
    };

    // A USB printer adapter speaks the printer protocol only; it has no way
    // to set one data line at a time.
    if (names_usb_printer(device)) return fail("a USB printer adapter cannot drive single cable lines");

    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return fail(reason_for(errno));
    if (const char* refused = refuse_node(st)) return fail(refused);

    // O_NOCTTY: should the path turn out to be a terminal after all, opening
    // it must not make it ours.
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(reason_for(errno));

    // The node may have been replaced between stat and open.
    if (::fstat(fd, &st) != 0 || refuse_node(st) != nullptr) {
        ::close(fd);
        return fail("not a parallel port device");
    }

    // Exclusive before the claim: without it the lp module could take the
    // port between two of our line changes.
    if (::ioctl(fd, PPEXCL) != 0 || ::ioctl(fd, PPCLAIM) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(reason_for(err));
    }

    auto port = std::make_unique<PpdevPort>(Claimed{}, fd, device);
    int forward = 0;
    ::ioctl(fd, PPDATADIR, &forward);  // the data lines must be driven by us
    unsigned char data = 0;
    if (::ioctl(fd, PPRDATA, &data) == 0) port->data_shadow_ = data;
    unsigned char control = 0;
    if (::ioctl(fd, PPRCONTROL, &control) == 0) port->control_shadow_ = control;
    // A crash puts these lines idle too: the pager is never left held in reset.
    set_crash_port(fd);
    error.clear();
    return port;
}

PpdevPort::~PpdevPort()
{
    set_crash_port(-1);
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
}

bool PpdevPort::call(unsigned long request, const char* operation, unsigned char* value)
{
    if (::ioctl(fd_, request, value) == 0) return true;
    if (failure_.operation == nullptr) failure_ = PortFailure{errno, operation};
    return false;
}

uint8_t PpdevPort::read(uint16_t address)
{
    unsigned char value = 0;
    switch (address) {
    case PORT_DATA: return data_shadow_;
    case PORT_CONTROL: return control_shadow_;
    case PORT_STATUS:
        // A failed read gives 0x00: POWER DETECT low, so no transfer starts
        // on a port we cannot see.
        if (!call(PPRSTATUS, "PPRSTATUS", &value)) return 0x00;
        return value;
    default: return 0xFF;
    }
}

void PpdevPort::write(uint16_t address, uint8_t value)
{
    if (address == PORT_DATA) {
        unsigned char data = value;
        call(PPWDATA, "PPWDATA", &data);
        data_shadow_ = value;
    } else if (address == PORT_CONTROL) {
        // Only the four output bits are ours; the upper bits (direction,
        // interrupt enable) stay as the driver keeps them.
        unsigned char control =
            static_cast<unsigned char>((control_shadow_ & ~CONTROL_OUTPUT_BITS) | (value & CONTROL_OUTPUT_BITS));
        call(PPWCONTROL, "PPWCONTROL", &control);
        control_shadow_ = control;
    }
}

}  // namespace tvx::platform
