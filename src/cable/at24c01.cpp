// The EEPROM's cable lines and its bus, bit-banged: the PC is the only
// master, every change of SCL or SDA settles for 129 ticks, and no
// acknowledge is ever acted on (a write is judged by reading it back).
#include "cable/at24c01.h"

#include "cable/delay.h"
#include "model/image.h"
#include "platform/port.h"

namespace tvx {

namespace {

constexpr uint8_t RESET_BIT = 0x01;   // data register
constexpr uint8_t SCL_BIT = 0x02;     // data register
constexpr uint8_t SDA_BIT = 0x04;     // data register
constexpr uint8_t SDA_IN_BIT = 0x40;  // status register

constexpr uint8_t CONTROL_WRITE = 0xA0;
constexpr uint8_t CONTROL_READ = 0xA1;
constexpr int GROUP_BYTES = 8;        // one EEPROM page write

void set_data_bits(uint8_t mask) { port_out(PORT_DATA, static_cast<uint8_t>(port_in(PORT_DATA) | mask)); }

void clr_data_bits(uint8_t mask) { port_out(PORT_DATA, static_cast<uint8_t>(port_in(PORT_DATA) & ~mask)); }

void bus_settle() { delayusingrtc(0x00, 0x81); }

// Only the low three bits of eepage reach the chip-select bits A2-A0.
uint8_t control_byte(uint8_t base, uint8_t eepage) { return static_cast<uint8_t>(base | ((eepage * 2) & 0x0E)); }

}  // namespace

void set_reset() { set_data_bits(RESET_BIT); }

void clr_reset() { clr_data_bits(RESET_BIT); }

void set_scl()
{
    set_data_bits(SCL_BIT);
    bus_settle();
}

void clr_scl()
{
    clr_data_bits(SCL_BIT);
    bus_settle();
}

void set_sda()
{
    set_data_bits(SDA_BIT);
    bus_settle();
}

void clr_sda()
{
    clr_data_bits(SDA_BIT);
    bus_settle();
}

// SDA is released first: the line is wired-AND, so the EEPROM can only be
// heard while we drive it high.
uint8_t rd_sda()
{
    set_sda();
    return (port_in(PORT_STATUS) & SDA_IN_BIT) != 0 ? 1 : 0;
}

void e2start()
{
    set_sda();
    set_scl();
    clr_sda();
    clr_scl();
}

void e2stop()
{
    clr_scl();
    clr_sda();
    set_scl();
    set_sda();
}

void wr_8bits(uint8_t dataout)
{
    for (uint8_t mask = 0x80; mask != 0; mask >>= 1) {
        if ((dataout & mask) != 0) set_sda();
        else clr_sda();
        set_scl();
        clr_scl();
    }
}

// The EEPROM puts each bit out after the falling edge of the clock before
// it, so it is sampled while SCL is still low.
uint8_t rd_8bits()
{
    uint8_t datain = 0;
    for (uint8_t mask = 0x80; mask != 0; mask >>= 1) {
        if (rd_sda() != 0) datain = static_cast<uint8_t>(datain | mask);
        else datain = static_cast<uint8_t>(datain & ~mask);
        set_scl();
        clr_scl();
    }
    return datain;
}

void ack_in()
{
    set_scl();
    rd_sda();  // releases SDA for the EEPROM to pull low; the level is not acted on
    clr_scl();
}

void ack_out()
{
    clr_sda();
    set_scl();
    clr_scl();
    set_sda();
}

void dummy_wr(uint8_t eepage, uint8_t eewadr)
{
    e2start();
    wr_8bits(control_byte(CONTROL_WRITE, eepage));
    ack_in();
    wr_8bits(eewadr);
    ack_in();
}

void dadr_rd(uint8_t eepage)
{
    e2start();
    wr_8bits(control_byte(CONTROL_READ, eepage));
    ack_in();
}

void rd_page(uint8_t eepage)
{
    dummy_wr(eepage, 0x00);
    dadr_rd(eepage);
    for (int i = 0; i < IMAGE_SIZE; ++i) {
        databufin[i] = rd_8bits();
        if (i < IMAGE_SIZE - 1) {
            ack_out();
        } else {
            // No acknowledge after the last byte: SDA stays high through one
            // clock, which tells the EEPROM to stop sending.
            set_scl();
            clr_scl();
        }
    }
    e2stop();
}

void wr_8bytes(uint8_t eepage, uint8_t eewadr, int16_t bufcnt)
{
    // A group that does not lie wholly inside databufout is not sent at all:
    // bytes from beyond the image must never reach the pager. The read-back
    // then shows the gap.
    if (bufcnt < 0 || bufcnt > IMAGE_SIZE - GROUP_BYTES) return;
    dummy_wr(eepage, eewadr);
    for (int k = 0; k < GROUP_BYTES; ++k) {
        wr_8bits(databufout[bufcnt + k]);
        ack_in();
    }
    e2stop();
    delayusingrtc(0x4E, 0x9B);  // the EEPROM's internal write cycle
}

void wr_page(uint8_t eepage)
{
    for (int i = 0; i < IMAGE_SIZE / GROUP_BYTES; ++i) {
        const int start = i * GROUP_BYTES;
        wr_8bytes(eepage, static_cast<uint8_t>(start), static_cast<int16_t>(start));
    }
}

uint8_t verifybuf()
{
    for (int i = 0; i < IMAGE_SIZE; ++i) {
        if (databufin[i] != databufout[i]) return 0;
    }
    return 1;
}

void ini_pin()
{
    clr_reset();
    delayusingrtc(0xD4, 0xA9);
    e2stop();
}

void release_pin()
{
    e2stop();
    set_reset();
}

}  // namespace tvx
