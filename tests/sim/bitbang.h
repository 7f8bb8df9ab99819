// A small cable master of the tests' own, independent of src/cable: it
// drives the register bits directly and waits on a virtual clock, so the
// chip models can be tested with well-formed and deliberately broken
// sequences alike.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/port.h"
#include "sim/decoder_model.h"

namespace tvx::test {

inline constexpr uint8_t LINE_RESET = 0x01;
inline constexpr uint8_t LINE_SCL = 0x02;
inline constexpr uint8_t LINE_SDA = 0x04;
inline constexpr uint8_t LINE_CLOCK = 0x08;
inline constexpr uint8_t LINE_DATA_ENABLE = 0x10;
inline constexpr uint8_t LINE_WRITE_DATA = 0x20;
inline constexpr uint8_t LINE_MHZ_ENABLE = 0x40;
inline constexpr uint8_t LINE_P09 = 0x80;
inline constexpr uint8_t IDLE_LINES = 0xB7;

class BitBang {
public:
    BitBang(platform::PortBackend& port, platform::VirtualClock& clock) : port_(port), clock_(clock) {}

    uint32_t settle = 129;   // wait after every SCL or SDA change

    void wait(uint64_t ticks) { clock_.advance(ticks); }
    void put(uint8_t data) { port_.write(PORT_DATA, data); }
    void line(uint8_t mask, bool high)
    {
        const uint8_t d = port_.read(PORT_DATA);
        put(static_cast<uint8_t>(high ? (d | mask) : (d & ~mask)));
    }
    uint8_t status() { return port_.read(PORT_STATUS); }
    bool sda_in() { return (status() & 0x40) != 0; }
    bool read_data() { return (status() & 0x80) != 0; }

    // --- EEPROM bus ---
    void scl(bool high) { line(LINE_SCL, high); wait(settle); }
    void sda(bool high) { line(LINE_SDA, high); wait(settle); }
    // RESET low with the bus idle, as a transfer begins.
    void begin_transfer()
    {
        put(IDLE_LINES);
        wait(settle);
        line(LINE_RESET, false);
        wait(settle);
    }
    void end_transfer() { line(LINE_RESET, true); }
    void start() { sda(true); scl(true); sda(false); scl(false); }
    void stop() { scl(false); sda(false); scl(true); sda(true); }
    // Sends a byte; true if the chip acknowledged it.
    bool send(uint8_t byte)
    {
        for (uint8_t mask = 0x80; mask != 0; mask >>= 1) {
            sda((byte & mask) != 0);
            scl(true);
            scl(false);
        }
        sda(true);
        scl(true);
        const bool acked = !sda_in();
        scl(false);
        return acked;
    }
    // Receives a byte, sampling each bit while SCL is low; then acknowledges
    // it or not.
    uint8_t receive(bool ack)
    {
        uint8_t byte = 0;
        for (int i = 0; i < 8; ++i) {
            sda(true);
            byte = static_cast<uint8_t>((byte << 1) | (sda_in() ? 1 : 0));
            scl(true);
            scl(false);
        }
        sda(!ack);
        scl(true);
        scl(false);
        sda(true);
        return byte;
    }
    // A whole write transaction; true if every byte was acknowledged.
    bool write_bytes(uint8_t address, const std::vector<uint8_t>& bytes)
    {
        start();
        bool acked = send(0xA0);
        acked = send(address) && acked;
        for (uint8_t b : bytes) acked = send(b) && acked;
        stop();
        return acked;
    }
    // Sets the address pointer and reads `count` bytes sequentially.
    std::vector<uint8_t> read_bytes(uint8_t address, int count)
    {
        start();
        send(0xA0);
        send(address);
        start();
        send(0xA1);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < count; ++i) bytes.push_back(receive(i + 1 < count));
        stop();
        return bytes;
    }

    // --- decoder serial interface ---
    void decoder_reset()
    {
        line(LINE_MHZ_ENABLE, false);
        line(LINE_DATA_ENABLE, true);
        line(LINE_WRITE_DATA, false);
        line(LINE_CLOCK, false);
        line(LINE_P09, false);
        wait(205770);
        line(LINE_P09, true);
        wait(164810);
        line(LINE_WRITE_DATA, true);
    }
    void opening()
    {
        line(LINE_CLOCK, true);
        line(LINE_WRITE_DATA, false);
        wait(97);
        line(LINE_CLOCK, false);
    }
    void bit_out(int bit)
    {
        line(LINE_WRITE_DATA, bit == 1);
        wait(97);
        line(LINE_CLOCK, true);
        wait(142);
        line(LINE_CLOCK, false);
        wait(142);
    }
    void mhz_pulse(uint32_t ticks)
    {
        line(LINE_WRITE_DATA, false);
        line(LINE_MHZ_ENABLE, true);
        wait(ticks);
        line(LINE_MHZ_ENABLE, false);
    }
    void turnaround()
    {
        line(LINE_CLOCK, true);
        wait(97);
        line(LINE_DATA_ENABLE, false);
        line(LINE_CLOCK, false);
    }
    int bit_in()
    {
        wait(97);
        line(LINE_DATA_ENABLE, false);
        const int bit = read_data() ? 1 : 0;
        line(LINE_CLOCK, true);
        wait(142);
        line(LINE_CLOCK, false);
        return bit;
    }
    sim::DecoderArray read_array(int n)
    {
        opening();
        bit_out(1);
        bit_out((n >> 1) & 1);
        bit_out(n & 1);
        turnaround();
        sim::DecoderArray bits{};
        for (auto& b : bits) b = static_cast<uint8_t>(bit_in());
        line(LINE_DATA_ENABLE, true);
        for (int i = 0; i < 3; ++i) bit_out(1);
        return bits;
    }

private:
    platform::PortBackend& port_;
    platform::VirtualClock& clock_;
};

}  // namespace tvx::test
