// Address numbering for a batch of pagers: address 1 counts up, and each
// following address cycles through the block of eight numbers that ends at
// its reference, keeping its frame number relative to address 1.
#include "model/numbering.h"

#include "model/record.h"

namespace tvx {

Numbering numbering;

namespace {

constexpr int PN_DIGITS = 7;

uint16_t frame_of(const char* pn)
{
    return static_cast<uint16_t>(asc_to_int(pn) & 7);
}

// Reference k + 1 of address k + 1 (k = 1..3).
const char* reference_of(const Numbering& n, int k)
{
    return k == 1 ? n.fix_pub_addr1 : k == 2 ? n.fix_pub_addr2 : n.fix_pub_addr3;
}

uint16_t jump_frame_of(const Numbering& n, int k)
{
    return k == 1 ? n.jump_frame1 : k == 2 ? n.jump_frame2 : n.jump_frame3;
}

// How many addresses follow address 1 in the record's write format.
uint8_t following_count(const Record& r)
{
    return r.wri_format == 1 ? 3 : 1;
}

}  // namespace

uint8_t incrementing_format(const Record& r) { return (r.wri_format == 1 || r.wri_format == 2) ? 1 : 0; }
uint8_t incrementing_format() { return incrementing_format(record); }

uint32_t asc_to_int(const char* want_to_int) { return decimal_value(want_to_int, PN_DIGITS); }

void int_to_asc(uint32_t want_to_asc, char* change_asc) { write_decimal(want_to_asc, change_asc, PN_DIGITS); }

void get_init_frame(const Record& r, Numbering& n)
{
    n.frame0 = frame_of(r.address[0].pn);
    n.jump_frame1 = frame_of(r.address[1].pn);
    n.jump_frame2 = frame_of(r.address[2].pn);
    n.jump_frame3 = frame_of(r.address[3].pn);
    int_to_asc(asc_to_int(r.address[1].pn), n.fix_pub_addr1);
    int_to_asc(asc_to_int(r.address[2].pn), n.fix_pub_addr2);
    int_to_asc(asc_to_int(r.address[3].pn), n.fix_pub_addr3);
}
void get_init_frame() { get_init_frame(record, numbering); }

void reset_numbering() { numbering = Numbering{}; }

uint8_t update_pub_addr(Record& r, Numbering& n)
{
    n.current_frame = static_cast<int16_t>(frame_of(r.address[0].pn) - n.frame0);
    if (n.current_frame > 0) n.current_frame = static_cast<int16_t>(n.current_frame - 8);

    const uint8_t count = following_count(r);
    for (int k = 1; k <= count; ++k) {
        const uint32_t temp_addr_valu =
            asc_to_int(reference_of(n, k)) + static_cast<uint32_t>(static_cast<int32_t>(n.current_frame));
        int_to_asc(temp_addr_valu, r.address[k].pn);
    }

    return count;
}
uint8_t update_pub_addr() { return update_pub_addr(record, numbering); }

uint8_t update_all_addr(Record& r, const Numbering& n)
{
    int_to_asc(asc_to_int(r.address[0].pn) + 1, r.address[0].pn);

    const uint8_t count = following_count(r);
    for (int k = 1; k <= count; ++k) {
        uint32_t temp_addr_valu = asc_to_int(r.address[k].pn);
        // From the reference's frame the address wraps to the bottom of its block.
        if ((temp_addr_valu & 7) == jump_frame_of(n, k)) {
            temp_addr_valu -= 7;
        } else {
            temp_addr_valu += 1;
        }
        int_to_asc(temp_addr_valu, r.address[k].pn);
    }
    return count;
}
uint8_t update_all_addr() { return update_all_addr(record, numbering); }

}  // namespace tvx
