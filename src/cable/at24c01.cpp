// The EEPROM's cable lines and its bus, bit-banged: the PC is the only
// master and every change of SCL or SDA settles for 129 ticks. No
// acknowledge changes what goes out on the bus (a transfer always runs to its
// end); the missing ones are only remembered, so that a write that fails its
// read-back can say that the EEPROM never answered.
#include "cable/at24c01.h"

#include "cable/buffers.h"
#include "cable/delay.h"
#include "cable/link.h"
#include "platform/cable_lines.h"

namespace tvx {

EepromBusState eeprom_bus;

namespace {

constexpr uint8_t CONTROL_WRITE = 0xA0;
constexpr uint8_t CONTROL_READ = 0xA1;
constexpr int GROUP_BYTES = 8;        // one EEPROM page write

void drive_bus_line(const CableLine& line, bool high)
{
    link_drive(line, high);
    delay_count(BUS_SETTLE_TICKS);
}

// Only the low three bits of eepage reach the chip-select bits A2-A0.
uint8_t control_byte(uint8_t base, uint8_t eepage) { return static_cast<uint8_t>(base | ((eepage * 2) & 0x0E)); }

// Keeps the first missing acknowledge only: later ones follow from it.
void note_nak(uint8_t which, int group, int byte)
{
    if (which == NAK_NONE || eeprom_bus.nak_first != NAK_NONE) return;
    eeprom_bus.nak_first = which;
    eeprom_bus.nak_group = static_cast<uint8_t>(group);
    eeprom_bus.nak_byte = static_cast<uint8_t>(byte);
}

}  // namespace

void set_reset() { link_drive(LINE_RESET, true); }

void clr_reset() { link_drive(LINE_RESET, false); }

void set_scl() { drive_bus_line(LINE_SCL, true); }

void clr_scl() { drive_bus_line(LINE_SCL, false); }

void set_sda() { drive_bus_line(LINE_SDA, true); }

void clr_sda() { drive_bus_line(LINE_SDA, false); }

// SDA is released first: the line is wired-AND, so the EEPROM can only be
// heard while we drive it high. The same status sample shows POWER DETECT,
// which is kept to explain a silent bus.
uint8_t rd_sda()
{
    set_sda();
    const uint8_t status = link_in(LINE_SDA_IN.reg);
    if (line_bit(LINE_POWER_DETECT, status) == 0) eeprom_bus.power_low_seen = 1;
    return line_bit(LINE_SDA_IN, status);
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

uint8_t ack_in()
{
    set_scl();
    const uint8_t sda = rd_sda();  // released for the EEPROM to pull low
    clr_scl();
    return sda == 0 ? 1 : 0;
}

void ack_out()
{
    clr_sda();
    set_scl();
    clr_scl();
    set_sda();
}

uint8_t dummy_wr(uint8_t eepage, uint8_t eewadr)
{
    e2start();
    wr_8bits(control_byte(CONTROL_WRITE, eepage));
    const uint8_t control_acked = ack_in();
    wr_8bits(eewadr);
    const uint8_t address_acked = ack_in();
    if (control_acked == 0) return NAK_CONTROL;
    return address_acked == 0 ? NAK_WORD_ADDRESS : NAK_NONE;
}

uint8_t dadr_rd(uint8_t eepage)
{
    e2start();
    wr_8bits(control_byte(CONTROL_READ, eepage));
    return ack_in();
}

// A read is answered when the EEPROM took both control bytes: after that,
// whatever comes in is its own, blank or not.
void rd_page(uint8_t eepage)
{
    const uint8_t dummy = dummy_wr(eepage, 0x00);
    const uint8_t addressed = dadr_rd(eepage);
    note_nak(dummy == NAK_CONTROL ? NAK_RD_CONTROL : dummy == NAK_WORD_ADDRESS ? NAK_RD_WORD_ADDRESS : NAK_NONE, 0, 0);
    note_nak(addressed == 0 ? NAK_RD_ADDRESSING : NAK_NONE, 0, 0);
    eeprom_bus.e2answered = dummy != NAK_CONTROL && addressed == 1 ? 1 : 0;
    for (int i = 0; i < IMAGE_SIZE; ++i) {
        buffers.databufin[i] = rd_8bits();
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
    const int group = bufcnt / GROUP_BYTES;
    eeprom_bus.write_group = static_cast<uint8_t>(group);
    note_nak(dummy_wr(eepage, eewadr), group, 0);
    for (int k = 0; k < GROUP_BYTES; ++k) {
        wr_8bits(buffers.databufout[bufcnt + k]);
        note_nak(ack_in() == 0 ? NAK_DATA : NAK_NONE, group, k);
    }
    e2stop();
    delay_count(WRITE_CYCLE_TICKS);  // the EEPROM's internal write cycle
}

void wr_page(uint8_t eepage)
{
    for (int i = 0; i < IMAGE_SIZE / GROUP_BYTES; ++i) {
        const int start = i * GROUP_BYTES;
        wr_8bytes(eepage, static_cast<uint8_t>(start), static_cast<int16_t>(start));
    }
}

int16_t first_diff_byte()
{
    for (int i = 0; i < IMAGE_SIZE; ++i) {
        if (buffers.databufin[i] != buffers.databufout[i]) return static_cast<int16_t>(i);
    }
    return -1;
}

uint8_t verifybuf() { return first_diff_byte() < 0 ? 1 : 0; }

// Every transfer starts here, so its record of acknowledges starts here too.
void ini_pin()
{
    ack_clear();
    clr_reset();
    delay_count(PREPARE_TICKS);
    e2stop();
}

void release_pin()
{
    e2stop();
    set_reset();
}

void ack_clear()
{
    // The answer of the last read stays: it belongs to that read, not to the acknowledges.
    const uint8_t answered = eeprom_bus.e2answered;
    eeprom_bus = EepromBusState{};
    eeprom_bus.e2answered = answered;
}

}  // namespace tvx
