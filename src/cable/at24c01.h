// The EEPROM's cable lines and the bit-banged I2C transfer of its 256 bytes.
#pragma once

#include <cstdint>

namespace tvx {

// Which acknowledge of a transfer went missing first.
inline constexpr uint8_t NAK_NONE = 0;             // every acknowledge came
inline constexpr uint8_t NAK_CONTROL = 1;          // control byte of write group nak_group
inline constexpr uint8_t NAK_WORD_ADDRESS = 2;     // word address of write group nak_group
inline constexpr uint8_t NAK_DATA = 3;             // data byte nak_byte of write group nak_group
inline constexpr uint8_t NAK_RD_CONTROL = 4;       // control byte of the read's dummy write
inline constexpr uint8_t NAK_RD_WORD_ADDRESS = 5;  // word address of the read's dummy write
inline constexpr uint8_t NAK_RD_ADDRESSING = 6;    // control byte of the read addressing

// What the bus heard on the way; nothing of it changes what goes out. A
// default-constructed value is the state at program start.
struct EepromBusState {
    uint8_t nak_first = NAK_NONE;   // the first missing acknowledge since ack_clear (NAK_*)
    uint8_t nak_group = 0;          // its 8-byte group (0-31) in a write
    uint8_t nak_byte = 0;           // its data byte (0-7) within that group
    uint8_t power_low_seen = 0;     // 1 if a status sample since ack_clear showed POWER DETECT low
    uint8_t e2answered = 0;         // 1 if the last rd_page was acknowledged by the EEPROM
    uint8_t write_group = 0;        // the 8-byte group (0-31) a write is sending or sent last
};

// The program's one EEPROM bus.
extern EepromBusState eeprom_bus;

void set_reset();     // RESET high (data bit 0)
void clr_reset();     // RESET low
void set_scl();       // SCL high (data bit 1), then 129 ticks
void clr_scl();       // SCL low, then 129 ticks
void set_sda();       // SDA high (data bit 2), then 129 ticks
void clr_sda();       // SDA low, then 129 ticks
uint8_t rd_sda();     // releases SDA, then samples SDA IN (status bit 6)

void e2start();                      // start condition
void e2stop();                       // stop condition
void wr_8bits(uint8_t dataout);      // one byte out, MSB first
uint8_t rd_8bits();                  // one byte in, MSB first
uint8_t ack_in();                    // acknowledge clock after a byte sent; 1 if the EEPROM pulled SDA low
void ack_out();                      // acknowledge after a byte received
uint8_t dummy_wr(uint8_t eepage, uint8_t eewadr);  // write addressing; NAK_NONE, NAK_CONTROL or NAK_WORD_ADDRESS
uint8_t dadr_rd(uint8_t eepage);     // (repeated) start and the read control byte; 1 if acknowledged
void rd_page(uint8_t eepage);        // reads all 256 bytes into databufin, sets e2answered
void wr_8bytes(uint8_t eepage, uint8_t eewadr, int16_t bufcnt);  // one 8-byte group and its write cycle
void wr_page(uint8_t eepage);        // writes all 256 bytes of databufout
uint8_t verifybuf();                 // 1 if databufin equals databufout
int16_t first_diff_byte();            // index of the first byte where databufin and databufout differ, or -1
void ini_pin();                      // RESET low and the bus idle: a transfer begins
void release_pin();                  // stop and RESET high: the transfer ends
void ack_clear();                    // forgets the missing acknowledges and power samples so far

}  // namespace tvx
