// The programming cable, described once: which register bit each line is,
// which way it goes, whether the port inverts it, where it rests between
// transfers, and every wait the pager's chips need. The line functions, the
// virtual pager, the trace and the start-up idle state all read it from here.
#pragma once

#include <array>
#include <cstdint>

#include "platform/port.h"

namespace tvx {

// One line of the cable, in the manner of a pin table: the register it
// lives in, its bit, whether the PC drives or samples it, whether the port
// turns the pin level over on its way to the register, and (for outputs)
// its level in the idle state.
struct CableLine {
    const char* name;   // as in the trace
    uint16_t reg;       // PORT_DATA, PORT_CONTROL or PORT_STATUS
    uint8_t mask;       // its bit in that register
    bool output;        // driven by the PC (else sampled)
    bool inverted;      // register bit 1 is the pin low
    bool idle_high;     // register bit in the idle state (outputs only)
};

inline constexpr CableLine LINE_RESET{"RESET", PORT_DATA, 0x01, true, false, true};                // pin 2, D0
inline constexpr CableLine LINE_SCL{"SCL", PORT_DATA, 0x02, true, false, true};                    // pin 3, D1
inline constexpr CableLine LINE_SDA{"SDA", PORT_DATA, 0x04, true, false, true};                    // pin 4, D2
inline constexpr CableLine LINE_CLOCK{"CLOCK", PORT_DATA, 0x08, true, false, false};               // pin 5, D3
inline constexpr CableLine LINE_DATA_ENABLE{"DATA_ENABLE", PORT_DATA, 0x10, true, false, true};    // pin 6, D4
inline constexpr CableLine LINE_WRITE_DATA{"WRITE_DATA", PORT_DATA, 0x20, true, false, true};      // pin 7, D5
inline constexpr CableLine LINE_MHZ_ENABLE{"MHZ_ENABLE", PORT_DATA, 0x40, true, false, false};     // pin 8, D6
inline constexpr CableLine LINE_P09{"P09", PORT_DATA, 0x80, true, false, true};                    // pin 9, D7
inline constexpr CableLine LINE_P16{"P16", PORT_CONTROL, 0x04, true, false, false};                // pin 16, INIT
inline constexpr CableLine LINE_SDA_IN{"SDA_IN", PORT_STATUS, 0x40, false, false, false};          // pin 10, ACK
inline constexpr CableLine LINE_READ_DATA{"READ_DATA", PORT_STATUS, 0x80, false, true, false};     // pin 11, BUSY
inline constexpr CableLine LINE_POWER_DETECT{"POWER_DETECT", PORT_STATUS, 0x20, false, false, false};  // pin 12, PE

// Every line, outputs first in register order, then the inputs.
inline constexpr std::array<CableLine, 12> CABLE_LINES = {
    LINE_RESET, LINE_SCL, LINE_SDA, LINE_CLOCK, LINE_DATA_ENABLE, LINE_WRITE_DATA,
    LINE_MHZ_ENABLE, LINE_P09, LINE_P16, LINE_SDA_IN, LINE_READ_DATA, LINE_POWER_DETECT,
};

// The output bits of one register that the cable uses, or only those of
// them that are high in the idle state.
constexpr uint8_t cable_output_bits(uint16_t reg, bool idle_high_only = false)
{
    uint8_t bits = 0;
    for (const CableLine& line : CABLE_LINES) {
        if (line.output && line.reg == reg && (line.idle_high || !idle_high_only)) {
            bits = static_cast<uint8_t>(bits | line.mask);
        }
    }
    return bits;
}

// The idle state: the data register as a whole (all eight bits are cable
// lines), and the control bits to clear (the others keep their values).
inline constexpr uint8_t IDLE_DATA = cable_output_bits(PORT_DATA, true);
inline constexpr uint8_t IDLE_CONTROL_CLEAR =
    static_cast<uint8_t>(cable_output_bits(PORT_CONTROL) & ~cable_output_bits(PORT_CONTROL, true));
static_assert(IDLE_DATA == 0xB7, "RESET, SCL, SDA, DATA ENABLE, WRITE DATA and P09 rest high");
static_assert(cable_output_bits(PORT_DATA) == 0xFF, "the data register is all cable lines");
static_assert(IDLE_CONTROL_CLEAR == 0x04, "P16 rests low");

// 1 if the line's bit is set in a value of its register, else 0.
constexpr uint8_t line_bit(const CableLine& line, uint8_t value) { return (value & line.mask) != 0 ? 1 : 0; }

// Drives an output line's register bit to 1 or 0 by reading its register and
// writing it back, so that every other line keeps its level.
inline void drive_line(const CableLine& line, bool high)
{
    const uint8_t now = port_in(line.reg);
    port_out(line.reg, static_cast<uint8_t>(high ? now | line.mask : now & ~line.mask));
}

// Waits, in ticks of the 1,193,182 Hz timer clock.
inline constexpr uint16_t SETUP_TICKS = 0x0061;              // 97: 81.3 us, decoder data set-up and opening pulses
inline constexpr uint16_t BUS_SETTLE_TICKS = 0x0081;         // 129: 108.1 us, after every SCL or SDA change
inline constexpr uint16_t CLOCK_EDGE_TICKS = 0x008E;         // 142: 119.0 us, decoder clock high and low
inline constexpr uint16_t MHZ_PULSE_TICKS = 0x3E9B;          // 16,027: 13.43 ms, each MHZ ENABLE pulse
inline constexpr uint16_t RESET_HIGH_TICKS = 0x4061;         // 16,481: 13.81 ms, ten times after P09 goes high
inline constexpr uint16_t WRITE_CYCLE_TICKS = 0x4E9B;        // 20,123: 16.86 ms, EEPROM write cycle per group
inline constexpr uint16_t RESET_LOW_TICKS = 0x5061;          // 20,577: 17.25 ms, ten times with P09 low
inline constexpr uint16_t PREPARE_TICKS = 0xD4A9;            // 54,441: 45.63 ms, RESET low before the first stop
inline constexpr int RESET_WAIT_REPEATS = 10;                // each decoder reset wait is taken ten times

}  // namespace tvx
