// The port and clock a transfer is handed: a write or read given its own
// pair drives only that pair, exactly as it would drive the program's cable,
// and the program's cable and clock see nothing of it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "cable/at24c01.h"
#include "cable/delay.h"
#include "cable/link.h"
#include "cable/pcf5001.h"
#include "cable/transfer.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_fixture.h"

namespace tvx::test {
namespace {

// One access of a transfer, timed on the clock the transfer waits on.
struct Access {
    uint64_t tick;
    bool is_write;
    uint16_t address;
    uint8_t value;
    bool operator==(const Access&) const = default;
};

// No cable behind a recorder that times each access on a clock of its own
// choosing (the virtual pager and the program's recorder both go by the
// program's clock, which a transfer on its own link does not move). What
// comes back never changes what goes out, so no cable shows the traffic.
class TimedRecorder final : public platform::PortBackend {
public:
    explicit TimedRecorder(const platform::Clock& clock) : clock_(clock) {}
    uint8_t read(uint16_t address) override
    {
        const uint8_t value = port_.read(address);
        accesses.push_back({clock_.now(), false, address, value});
        return value;
    }
    void write(uint16_t address, uint8_t value) override
    {
        accesses.push_back({clock_.now(), true, address, value});
        port_.write(address, value);
    }

    std::vector<Access> accesses;

private:
    const platform::Clock& clock_;
    platform::NoCablePort port_;
};

// The program's cable and clock, installed as the program runs them.
class GivenLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::set_port_backend(&program_port_);
        platform::install_clock(&program_clock_);
        fill_test_image();
    }
    void TearDown() override
    {
        platform::set_port_backend(nullptr);
        platform::install_clock(nullptr);
    }

    platform::VirtualClock program_clock_;
    TimedRecorder program_port_{program_clock_};
};

TEST_F(GivenLink, TransfersDriveOnlyTheLinkAndExactlyAsOnTheProgramsCable)
{
    for (const bool with_write : {true, false}) {
        platform::VirtualClock link_clock;
        TimedRecorder link_port(link_clock);
        // Both ports start from the same register levels.
        TimedRecorder program_port(program_clock_);
        platform::set_port_backend(&program_port);
        const uint64_t program_start = program_clock_.now();

        const uint8_t on_link = with_write ? write_pager(CableLink{&link_port, &link_clock})
                                           : read_pager(CableLink{&link_port, &link_clock});
        EXPECT_TRUE(program_port.accesses.empty()) << "write " << with_write << ": the program's cable saw nothing";
        EXPECT_EQ(program_clock_.now(), program_start) << "write " << with_write << ": the program's clock did not move";
        ASSERT_FALSE(link_port.accesses.empty());
        EXPECT_GT(link_clock.now(), 0u);

        // The same transfer on the program's cable: the same accesses at the same ticks.
        const uint8_t on_program = with_write ? write_pager() : read_pager();
        EXPECT_EQ(on_program, on_link);
        EXPECT_EQ(program_clock_.now() - program_start, link_clock.now()) << "write " << with_write;
        std::vector<Access> program_accesses = program_port.accesses;
        for (Access& a : program_accesses) a.tick -= program_start;
        ASSERT_EQ(program_accesses.size(), link_port.accesses.size()) << "write " << with_write;
        for (size_t i = 0; i < program_accesses.size(); ++i) {
            ASSERT_TRUE(program_accesses[i] == link_port.accesses[i])
                << "write " << with_write << ": access " << i << " differs: tick " << program_accesses[i].tick
                << " value " << int{program_accesses[i].value} << " against tick " << link_port.accesses[i].tick
                << " value " << int{link_port.accesses[i].value};
        }
    }
}

TEST_F(GivenLink, AfterTheTransferTheCableLayerDrivesTheProgramsCableAgain)
{
    platform::VirtualClock link_clock;
    platform::NoCablePort no_cable;
    read_pager(CableLink{&no_cable, &link_clock});
    set_clock();
    delay_count(100);
    ASSERT_EQ(program_port_.accesses.size(), 2u) << "the line change reached the program's port";
    EXPECT_TRUE(program_port_.accesses[1].is_write);
    EXPECT_EQ(program_clock_.now(), 100u);
}

// A port whose every write fails, as a ppdev ioctl would.
class RefusingPort final : public platform::PortBackend {
public:
    uint8_t read(uint16_t) override { return 0x00; }
    void write(uint16_t, uint8_t) override
    {
        if (failure_.operation == nullptr) failure_ = platform::PortFailure{EIO, "PPWDATA"};
    }
    platform::PortFailure failure() const override { return failure_; }
    void clear_failure() override { failure_ = {}; }

private:
    platform::PortFailure failure_;
};

TEST_F(GivenLink, AFailedAccessOfTheLinksPortIsThatTransfersReason)
{
    platform::VirtualClock link_clock;
    RefusingPort refusing;
    EXPECT_EQ(write_pager(CableLink{&refusing, &link_clock}), 0);
    EXPECT_STREQ(transfer_fail_reason(), "port: PPWDATA failed: Input/output error");
    EXPECT_EQ(port_failure(), nullptr) << "the program's port did not fail";

    // The next transfer, on the program's cable, fails for its own reason only.
    EXPECT_EQ(write_pager(), 0);
    EXPECT_STREQ(transfer_fail_reason(), "no power at the pager (POWER DETECT low)");
}

}  // namespace
}  // namespace tvx::test
