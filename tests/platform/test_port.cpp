// The port border and its back ends. The ppdev back end needs a parallel
// port to do anything useful, so here it is tried only where it must refuse.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/port.h"

namespace tvx {
namespace {

using platform::NoCablePort;
using platform::PortEvent;
using platform::PpdevPort;
using platform::RecordingPort;

// Sends register accesses through port_out and port_in to whichever back end is selected, and
// checks the values, the order and the failures that come back. For the register tests this
// fixture selects a RecordingPort around a NoCablePort and installs a virtual clock, so each
// access can be compared with an exact tick. The failure test puts a stub behind the same wrapper,
// and the default test selects no back end. The ppdev tests open paths that must be refused, one
// of them from a child process without rights to it.
class PortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::install_clock(&clock_);
        platform::set_port_backend(&recorder_);
    }
    void TearDown() override
    {
        // The back end and the clock are selected by pointer for the whole process, so both are
        // taken back before the members they point to are destroyed.
        platform::set_port_backend(nullptr);
        platform::install_clock(nullptr);
    }

    platform::VirtualClock clock_;
    NoCablePort cable_;
    // Stands after cable_ because members are built in the order they are declared, and the
    // recorder is given the cable.
    RecordingPort recorder_{cable_};
};

TEST_F(PortTest, TheThreeRegistersReachTheSelectedBackEnd)
{
    port_out(PORT_DATA, 0xB7);
    // Time moves only by these calls: the writes fall at ticks 0 and 10, and the three reads all
    // at 10 + 5 = 15.
    clock_.advance(10);
    port_out(PORT_CONTROL, 0x0B);
    clock_.advance(5);
    EXPECT_EQ(port_in(PORT_DATA), 0xB7);
    EXPECT_EQ(port_in(PORT_STATUS), 0x00);
    EXPECT_EQ(port_in(PORT_CONTROL), 0x0B);

    const auto& e = recorder_.events();
    // Must stop the test on a mismatch, because the loop below runs by the recorded count and
    // would index past expected if there were more events.
    ASSERT_EQ(e.size(), 5u);
    const PortEvent expected[] = {
        {0, true, PORT_DATA, 0xB7},      {10, true, PORT_CONTROL, 0x0B}, {15, false, PORT_DATA, 0xB7},
        {15, false, PORT_STATUS, 0x00},  {15, false, PORT_CONTROL, 0x0B},
    };
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].tick, expected[i].tick) << "event " << i;
        EXPECT_EQ(e[i].is_write, expected[i].is_write) << "event " << i;
        EXPECT_EQ(e[i].address, expected[i].address) << "event " << i;
        EXPECT_EQ(e[i].value, expected[i].value) << "event " << i;
    }
}

TEST_F(PortTest, OtherAddressesReadOpenBusAndNeverReachTheBackEnd)
{
    for (const uint16_t address : {uint16_t{0x377}, uint16_t{0x37B}, uint16_t{0x278}, uint16_t{0x3BC},
                                   uint16_t{0x040}, uint16_t{0x000}, uint16_t{0xFFFF}}) {
        // Writes 0x00 so that the 0xFF read back cannot be the written value kept somewhere.
        port_out(address, 0x00);
        EXPECT_EQ(port_in(address), 0xFF) << std::hex << address;
    }
    EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(PortTest, NoCableKeepsDataAndControlAndItsStatusStaysZero)
{
    for (int v = 0; v <= 0xFF; ++v) {
        const auto value = static_cast<uint8_t>(v);
        // The complement differs from the value in every bit, for example 0x0F and 0xF0, so data
        // and control mixed up would show on each pass. The cast keeps the low eight bits of the
        // negative int.
        const auto other = static_cast<uint8_t>(~v);
        port_out(PORT_DATA, value);
        port_out(PORT_CONTROL, other);
        // Comes after the other two writes, so it would also show if it spilled into data or
        // control.
        port_out(PORT_STATUS, value);  // the status register is read only
        ASSERT_EQ(port_in(PORT_DATA), value);
        ASSERT_EQ(port_in(PORT_CONTROL), other);
        ASSERT_EQ(port_in(PORT_STATUS), 0x00);
    }
}

// A back end whose accesses report a fixed failure until it is cleared.
class FailedPort final : public platform::PortBackend {
public:
    uint8_t read(uint16_t) override { return 0; }
    void write(uint16_t, uint8_t) override {}
    platform::PortFailure failure() const override { return failure_; }
    void clear_failure() override { failure_ = {}; }
    // Public so that the test can set it directly; the default value stands for no failure.
    platform::PortFailure failure_;
};

TEST(PortFailureTest, TheFirstFailureReachesThePagerSystemThroughTheRecordingWrapper)
{
    FailedPort port;
    // The recorder is what gets selected, so both the failure and its clearing must pass through
    // it to reach the stub.
    RecordingPort recorder(port);
    struct Case {
        int error;
        const char* operation;
        const char* text;
    };
    // The expected text is the operation, then "failed:" and the system's words for the error
    // number. The last case, error 0 without an operation, must give a null pointer and not an
    // empty text.
    for (const Case c : {Case{EIO, "PPWDATA", "PPWDATA failed: Input/output error"},
                         Case{ENODEV, "PPRSTATUS", "PPRSTATUS failed: No such device"},
                         Case{0, nullptr, nullptr}}) {
        port.failure_ = platform::PortFailure{c.error, c.operation};
        platform::set_port_backend(&recorder);
        if (c.text == nullptr) {
            EXPECT_EQ(port_failure(), nullptr);
        } else {
            ASSERT_NE(port_failure(), nullptr);
            EXPECT_STREQ(port_failure(), c.text);
            port_clear_failure();
            EXPECT_EQ(port_failure(), nullptr) << "cleared through the wrapper";
        }
    }
    // Also needed because the recorder and the stub are locals that end with this test.
    platform::set_port_backend(nullptr);
    EXPECT_EQ(port_failure(), nullptr) << "no cable never fails";
}

TEST(PortDefaultTest, NoBackEndSelectedMeansNoCable)
{
    // Selects nothing explicitly, so the result does not depend on which test ran before.
    platform::set_port_backend(nullptr);
    port_out(PORT_DATA, 0x5A);
    port_out(PORT_CONTROL, 0x04);
    EXPECT_EQ(port_in(PORT_DATA), 0x5A);
    EXPECT_EQ(port_in(PORT_CONTROL), 0x04);
    EXPECT_EQ(port_in(PORT_STATUS), 0x00) << "POWER DETECT must read 0 without a cable";
}

// --- ppdev: the refusals ---------------------------------------------------

class PpdevRefusalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tvx-port-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Has the name of a port but plain text inside, so its refusal must come from what the
        // file is.
        regular_ = dir_ + "/parport0";
        FILE* f = std::fopen(regular_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not a port\n", f);
        std::fclose(f);
    }
    void TearDown() override
    {
        // The permission test leaves the folder with mode 0000; without this an ordinary user
        // could not remove the file, and the folder would stay behind.
        chmod(dir_.c_str(), 0700);
        unlink(regular_.c_str());
        rmdir(dir_.c_str());
    }

    static std::string refusal(const std::string& device)
    {
        // Starts with old text, so an open that fails without setting the reason, or only appends
        // to it, does not match the expected message.
        std::string error = "stale";
        const auto port = PpdevPort::open(device, error);
        EXPECT_EQ(port, nullptr) << device << " was accepted";
        return error;
    }

    std::string dir_;
    std::string regular_;
};

TEST_F(PpdevRefusalTest, EachRefusalNamesTheDeviceAndTheReason)
{
    struct Case {
        std::string device;
        std::string reason;
    };
    // parport9 is never created. /dev/null is a character device, as a port would be, so being one
    // is not enough to be accepted.
    const Case cases[] = {
        {dir_ + "/parport9", "no such device (load the drivers: sudo modprobe parport_pc ppdev)"},
        {regular_, "not a parallel port device"},
        {dir_, "not a parallel port device"},
        {"/dev/null", "not a parallel port device"},
        // Refused by name alone, whether or not the adapter is plugged in.
        {"/dev/usb/lp0", "a USB printer adapter cannot drive single cable lines"},
        {"/dev/usb/lp12", "a USB printer adapter cannot drive single cable lines"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.device), c.device + ": " + c.reason);
}

// Permission is only ever refused to an ordinary user, so the check runs in
// a child that is one (root drops to nobody; anyone else just loses access).
TEST_F(PpdevRefusalTest, PermissionDeniedPointsAtGroupLp)
{
    // The file exists, but with the folder at mode 0000 it cannot be reached, so the answer must
    // be about permission and not about the kind of file.
    const std::string device = dir_ + "/parport0";
    ASSERT_EQ(chmod(dir_.c_str(), 0000), 0);
    // The child's memory is its own after the fork, so its error text has to come back through a
    // pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // The group goes first: once the user id is no longer root's, the process may not change
        // its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        std::string error;
        const bool opened = PpdevPort::open(device, error) != nullptr;
        const ssize_t n = write(fds[1], error.data(), error.size());
        // _exit skips the exit handlers and buffered output inherited from the test program.
        // Status 2 means the text was not written whole, so the parent does not compare a cut
        // message.
        _exit(opened ? 1 : (n == static_cast<ssize_t>(error.size()) ? 0 : 2));
    }
    // While the parent held this end open, the read loop would never see the end of the data and
    // would wait forever.
    close(fds[1]);
    std::string received;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waits only after the pipe is drained, so the child cannot be stuck writing while the parent
    // waits for it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status below has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "child failed (3: could not drop privileges, 1: opened)";
    EXPECT_EQ(received, device + ": permission denied (add yourself to group lp)");
}

}  // namespace
}  // namespace tvx
