// What the cable tests share: a port whose status register answers from a
// script, the recording wrapper around it, a virtual clock, and the check
// that one line function changes its own bit and nothing else.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/clock.h"
#include "platform/port.h"

namespace tvx::cabletest {

// Keeps data and control as written; each status read takes the next
// scripted value, and `idle_status` once the script is used up.
class ScriptedPort final : public platform::PortBackend {
public:
    uint8_t read(uint16_t address) override
    {
        if (address == PORT_DATA) return data;
        if (address == PORT_CONTROL) return control;
        if (address != PORT_STATUS) return 0xFF;
        if (status_script.empty()) return idle_status;
        const uint8_t value = status_script.front();
        status_script.pop_front();
        return value;
    }
    void write(uint16_t address, uint8_t value) override
    {
        if (address == PORT_DATA) data = value;
        else if (address == PORT_CONTROL) control = value;
    }

    uint8_t data = 0;
    uint8_t control = 0;
    std::deque<uint8_t> status_script;
    uint8_t idle_status = 0xFF;
};

// One write to the data register: the levels of all eight data lines from
// that tick on.
struct DataWrite {
    uint64_t tick;
    uint8_t value;
};

// One line function and what it must do to its register.
struct LineCase {
    const char* name;
    void (*drive)();
    uint16_t reg;     // PORT_DATA or PORT_CONTROL
    uint8_t mask;     // the line's bit
    bool high;        // set_ (true) or clr_ (false)
    uint32_t settle;  // ticks waited after the change
};

class CableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::install_clock(&clock_);
        platform::set_port_backend(&recorder_);
    }
    void TearDown() override
    {
        platform::set_port_backend(nullptr);
        platform::install_clock(nullptr);
    }

    // The registers as earlier code left them; the log starts empty.
    void start_from(uint8_t data, uint8_t control = 0x00)
    {
        port_.data = data;
        port_.control = control;
        port_.status_script.clear();
        recorder_.clear();
        initial_data_ = data;
        start_tick_ = clock_.now();
    }

    template <class F>
    uint64_t ticks_of(F&& action)
    {
        const uint64_t before = clock_.now();
        action();
        return clock_.now() - before;
    }

    std::vector<DataWrite> data_writes() const
    {
        std::vector<DataWrite> writes;
        for (const auto& e : recorder_.events()) {
            if (e.is_write && e.address == PORT_DATA) writes.push_back({e.tick, e.value});
        }
        return writes;
    }

    bool wrote_to(uint16_t address) const
    {
        for (const auto& e : recorder_.events()) {
            if (e.is_write && e.address == address) return true;
        }
        return false;
    }

    // Every prior value of the line's register, with the other register held
    // at a value that has the line's bit both ways.
    void expect_line_keeps_other_bits(const LineCase& line)
    {
        const uint16_t other = line.reg == PORT_DATA ? PORT_CONTROL : PORT_DATA;
        for (int prior = 0; prior <= 0xFF; ++prior) {
            for (const uint8_t other_value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x5A}}) {
                const auto p = static_cast<uint8_t>(prior);
                if (line.reg == PORT_DATA) start_from(p, other_value);
                else start_from(other_value, p);

                const uint64_t waited = ticks_of(line.drive);

                const uint8_t expected = line.high ? static_cast<uint8_t>(p | line.mask)
                                                   : static_cast<uint8_t>(p & ~line.mask);
                const uint8_t now = line.reg == PORT_DATA ? port_.data : port_.control;
                const uint8_t other_now = other == PORT_DATA ? port_.data : port_.control;
                ASSERT_EQ(now, expected) << line.name << " from prior 0x" << std::hex << prior;
                ASSERT_EQ(other_now, other_value) << line.name << " touched the other register";
                ASSERT_FALSE(wrote_to(other)) << line.name << " wrote the other register";
                ASSERT_EQ(waited, line.settle) << line.name;
            }
        }
    }

    platform::VirtualClock clock_;
    ScriptedPort port_;
    platform::RecordingPort recorder_{port_};
    uint8_t initial_data_ = 0;
    uint64_t start_tick_ = 0;  // clock time of the last start_from
};

}  // namespace tvx::cabletest
