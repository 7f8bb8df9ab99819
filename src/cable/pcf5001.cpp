// The decoder chip's cable lines and its clocked serial interface. The chip
// gives no acknowledge; a write is judged by reading the arrays back.
#include "cable/pcf5001.h"

#include "cable/buffers.h"
#include "cable/delay.h"
#include "cable/link.h"
#include "platform/cable_lines.h"

namespace tvx {

namespace {

void setup_wait() { delay_count(SETUP_TICKS); }
void clock_edge_wait() { delay_count(CLOCK_EDGE_TICKS); }

bool is_decoder_array(uint16_t arrayno) { return arrayno >= 1 && arrayno <= DECODER_ARRAYS; }

// WRITE DATA falls while CLOCK is high: the chip takes this as the start of
// an array transfer.
void opening_pulse()
{
    set_clock();
    clr_write_data();
    setup_wait();
    clr_clock();
}

// Direction bit (1 read, 0 write), then the array number's two bits, high
// bit first.
void send_header(uint8_t direction, uint16_t arrayno)
{
    write_1bit(direction);
    write_1bit(static_cast<uint8_t>((arrayno >> 1) & 1));
    write_1bit(static_cast<uint8_t>(arrayno & 1));
}

// The chip only stores a written array if MHZ ENABLE brackets the data with
// two pulses of at least 10 ms each.
void mhz_enable_pulse()
{
    clr_write_data();
    set_mhz_enable();
    delay_count(MHZ_PULSE_TICKS);
    clr_mhz_enable();
}

}  // namespace

void set_clock() { link_drive(LINE_CLOCK, true); }
void clr_clock() { link_drive(LINE_CLOCK, false); }
void set_data_enable() { link_drive(LINE_DATA_ENABLE, true); }
void clr_data_enable() { link_drive(LINE_DATA_ENABLE, false); }
void set_write_data() { link_drive(LINE_WRITE_DATA, true); }
void clr_write_data() { link_drive(LINE_WRITE_DATA, false); }
void set_mhz_enable() { link_drive(LINE_MHZ_ENABLE, true); }
void clr_mhz_enable() { link_drive(LINE_MHZ_ENABLE, false); }
void set_p09() { link_drive(LINE_P09, true); }
void clr_p09() { link_drive(LINE_P09, false); }
void clr_p16() { link_drive(LINE_P16, false); }

// READ DATA comes through the port's inverted BUSY input, so status bit 7
// at 1 is the pin low. The chip only drives it while DATA ENABLE is low.
uint8_t read_data()
{
    clr_data_enable();
    return line_bit(LINE_READ_DATA, link_in(LINE_READ_DATA.reg));
}

uint8_t power_detect() { return line_bit(LINE_POWER_DETECT, link_in(LINE_POWER_DETECT.reg)); }

void reset_5001()
{
    clr_mhz_enable();
    set_data_enable();
    clr_write_data();
    clr_clock();
    clr_p09();
    clr_p16();
    for (int i = 0; i < RESET_WAIT_REPEATS; ++i) delay_count(RESET_LOW_TICKS);
    set_p09();
    for (int i = 0; i < RESET_WAIT_REPEATS; ++i) delay_count(RESET_HIGH_TICKS);
    set_write_data();
}

void write_1bit(uint8_t bitdata)
{
    if (bitdata == 1) set_write_data();
    else clr_write_data();
    setup_wait();
    set_clock();
    clock_edge_wait();
    clr_clock();
    clock_edge_wait();
}

// The chip puts each bit out after the falling edge of the clock before it,
// so the bit is sampled while CLOCK is still low.
uint8_t rd_1bit()
{
    setup_wait();
    const uint8_t sample = read_data();
    set_clock();
    clock_edge_wait();
    clr_clock();
    return sample;
}

void wr_array(uint16_t arrayno)
{
    if (!is_decoder_array(arrayno)) return;  // only arrays 1-3 exist; send nothing
    const DecoderArray& source = buffers.*WARRAYS[arrayno - 1];

    opening_pulse();
    send_header(0, arrayno);
    mhz_enable_pulse();
    write_1bit(0);
    for (int bitcount = 0; bitcount < ARRAY_SIZE; ++bitcount) write_1bit(source[bitcount]);
    mhz_enable_pulse();
    write_1bit(0);
    write_1bit(1);
    write_1bit(1);
}

void rd_array(uint16_t arrayno)
{
    if (!is_decoder_array(arrayno)) return;  // only arrays 1-3 exist; read nothing
    DecoderArray& target = buffers.*RARRAYS[arrayno - 1];

    opening_pulse();
    send_header(1, arrayno);
    // Turnaround: the chip takes over READ DATA once DATA ENABLE is low.
    set_clock();
    setup_wait();
    clr_data_enable();
    clr_clock();
    for (int bitcount = 0; bitcount < ARRAY_SIZE; ++bitcount) target[bitcount] = rd_1bit();
    set_data_enable();
    write_1bit(1);
    write_1bit(1);
    write_1bit(1);
}

int8_t first_diff38(const uint8_t* startadr1, const uint8_t* startadr2)
{
    for (int i = 0; i < ARRAY_SIZE; ++i) {
        if (startadr1[i] != startadr2[i]) return static_cast<int8_t>(i);
    }
    return -1;
}

int8_t cmp38(const uint8_t* startadr1, const uint8_t* startadr2) { return first_diff38(startadr1, startadr2) < 0 ? 1 : 0; }

}  // namespace tvx
