// The decoder chip's cable lines, its reset and the transfer of its three
// 38-bit configuration arrays.
#pragma once

#include <cstdint>

namespace tvx {

void set_clock();          // CLOCK high (data bit 3)
void clr_clock();          // CLOCK low
void set_data_enable();    // DATA ENABLE high (data bit 4)
void clr_data_enable();    // DATA ENABLE low
void set_write_data();     // WRITE DATA high (data bit 5)
void clr_write_data();     // WRITE DATA low
void set_mhz_enable();     // MHZ ENABLE high (data bit 6)
void clr_mhz_enable();     // MHZ ENABLE low
void set_p09();            // P09 high (data bit 7)
void clr_p09();            // P09 low
void clr_p16();            // P16 low (control bit 2)
uint8_t read_data();       // DATA ENABLE low, then samples READ DATA (status bit 7)
uint8_t power_detect();    // samples POWER DETECT (status bit 5)

void reset_5001();                     // the reset sequence of the decoder lines
void write_1bit(uint8_t bitdata);      // one bit out: 1 a one, anything else a zero
uint8_t rd_1bit();                     // one bit in
void wr_array(uint16_t arrayno);       // writes warray1-3
void rd_array(uint16_t arrayno);       // reads into rarray1-3
int8_t cmp38(const uint8_t* startadr1, const uint8_t* startadr2);  // 1 if 38 bytes are equal
int8_t first_diff38(const uint8_t* startadr1, const uint8_t* startadr2);  // index of the first of 38 bytes that differ, or -1

}  // namespace tvx
