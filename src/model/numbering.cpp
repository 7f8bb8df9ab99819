// Address numbering for a batch of pagers: address 1 counts up, and each
// following address cycles through the block of eight numbers that ends at
// its reference, keeping its frame number relative to address 1.
#include "model/numbering.h"

#include <cstring>

#include "model/record.h"

namespace tvx {

uint16_t frame0 = 0;
uint16_t jump_frame1 = 0;
uint16_t jump_frame2 = 0;
uint16_t jump_frame3 = 0;
char fix_pub_addr1[8] = {};
char fix_pub_addr2[8] = {};
char fix_pub_addr3[8] = {};
int16_t current_frame = 0;
uint32_t temp_addr_valu = 0;
uint8_t temp_frame = 0;

namespace {

constexpr int PN_DIGITS = 7;

uint16_t frame_of(const char* pn)
{
    return static_cast<uint16_t>(asc_to_int(pn) & 7);
}

// Reference k + 1 of address k + 1 (k = 1..3).
char* reference_of(int k)
{
    return k == 1 ? fix_pub_addr1 : k == 2 ? fix_pub_addr2 : fix_pub_addr3;
}

uint16_t jump_frame_of(int k)
{
    return k == 1 ? jump_frame1 : k == 2 ? jump_frame2 : jump_frame3;
}

// How many addresses follow address 1 in the current write format.
uint8_t following_count()
{
    return wri_format == 1 ? 3 : 1;
}

}  // namespace

uint8_t incrementing_format() { return (wri_format == 1 || wri_format == 2) ? 1 : 0; }

uint32_t asc_to_int(const char* want_to_int)
{
    uint32_t value = 0;
    for (int i = 0; i < PN_DIGITS; ++i) value = value * 10 + (static_cast<uint8_t>(want_to_int[i]) & 0x0F);
    return value;
}

void int_to_asc(uint32_t want_to_asc, char* change_asc)
{
    for (int a = 0; a < PN_DIGITS; ++a) {
        change_asc[PN_DIGITS - 1 - a] = static_cast<char>('0' + want_to_asc % 10);
        want_to_asc /= 10;
    }
}

void get_init_frame()
{
    frame0 = frame_of(address[0].pn);
    jump_frame1 = frame_of(address[1].pn);
    jump_frame2 = frame_of(address[2].pn);
    jump_frame3 = frame_of(address[3].pn);
    int_to_asc(asc_to_int(address[1].pn), fix_pub_addr1);
    int_to_asc(asc_to_int(address[2].pn), fix_pub_addr2);
    int_to_asc(asc_to_int(address[3].pn), fix_pub_addr3);
}

void reset_numbering()
{
    frame0 = jump_frame1 = jump_frame2 = jump_frame3 = 0;
    std::memset(fix_pub_addr1, 0, sizeof fix_pub_addr1);
    std::memset(fix_pub_addr2, 0, sizeof fix_pub_addr2);
    std::memset(fix_pub_addr3, 0, sizeof fix_pub_addr3);
    current_frame = 0;
    temp_addr_valu = 0;
    temp_frame = 0;
}

uint8_t update_pub_addr()
{
    current_frame = static_cast<int16_t>(frame_of(address[0].pn) - frame0);
    if (current_frame > 0) current_frame = static_cast<int16_t>(current_frame - 8);

    const uint8_t count = following_count();
    for (int k = 1; k <= count; ++k) {
        temp_addr_valu = asc_to_int(reference_of(k)) + static_cast<uint32_t>(static_cast<int32_t>(current_frame));
        int_to_asc(temp_addr_valu, address[k].pn);
    }

    return count;
}

uint8_t update_all_addr()
{
    int_to_asc(asc_to_int(address[0].pn) + 1, address[0].pn);

    const uint8_t count = following_count();
    for (int k = 1; k <= count; ++k) {
        temp_addr_valu = asc_to_int(address[k].pn);
        // From the reference's frame the address wraps to the bottom of its block.
        if ((temp_addr_valu & 7) == jump_frame_of(k)) {
            temp_addr_valu -= 7;
        } else {
            temp_addr_valu += 1;
        }
        int_to_asc(temp_addr_valu, address[k].pn);
    }
    return count;
}

}  // namespace tvx
