// The EEPROM's cable lines and the bit-banged I2C transfer of its 256 bytes.
#pragma once

#include <cstdint>

namespace tvx {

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
void ack_in();                       // acknowledge clock after a byte sent
void ack_out();                      // acknowledge after a byte received
void dummy_wr(uint8_t eepage, uint8_t eewadr);   // write addressing, sets the address pointer
void dadr_rd(uint8_t eepage);        // (repeated) start and the read control byte
void rd_page(uint8_t eepage);        // reads all 256 bytes into databufin
void wr_8bytes(uint8_t eepage, uint8_t eewadr, int16_t bufcnt);  // one 8-byte group and its write cycle
void wr_page(uint8_t eepage);        // writes all 256 bytes of databufout
uint8_t verifybuf();                 // 1 if databufin equals databufout
void ini_pin();                      // RESET low and the bus idle: a transfer begins
void release_pin();                  // stop and RESET high: the transfer ends

}  // namespace tvx
