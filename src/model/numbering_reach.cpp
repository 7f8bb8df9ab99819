// The walk is the batch's own: update_all_addr after each pager, the
// encoder's check before each, on copies, so what it says is what the batch
// would meet.
#include "model/numbering_reach.h"

#include <cstdio>
#include <cstring>

#include "model/encoder.h"

namespace tvx {

NumberingReach numbering_reach(const Record& r, const Numbering& n, uint32_t wanted)
{
    NumberingReach reach;
    Record walked = r;
    const DecoderArray carried{};
    for (;;) {
        Image image{};
        DecoderArray a1{};
        DecoderArray a2{};
        DecoderArray a3{};
        if (reach.pagers == wanted) {
            reach.refusal = ENC_OK;
            break;
        }
        const uint8_t result = encode(walked, carried, image, a1, a2, a3);
        if (result != ENC_OK) {
            reach.refusal = result;
            break;
        }
        if (reach.pagers == 0) std::snprintf(reach.first, sizeof reach.first, "%.7s", walked.address[0].pn);
        std::snprintf(reach.last, sizeof reach.last, "%.7s", walked.address[0].pn);
        ++reach.pagers;
        update_all_addr(walked, n);
    }
    reach.ends_at = walked;
    return reach;
}

bool reaching_example(const Record& r, uint32_t wanted, Record& example)
{
    example = r;
    const uint32_t first = asc_to_int(r.address[0].pn);
    // A following address cycles through the eight numbers up to its
    // reference, so that range must start past the block of eight the last
    // address 1 of the order falls in, and each such range takes two blocks.
    const uint32_t block = (first + wanted + 7) / 8 * 8;
    // The frames of a pair (1 & 2, 3 & 4) are one frame.
    const uint32_t frames[4] = {first & 7, first & 7, asc_to_int(r.address[2].pn) & 7,
                                asc_to_int(r.address[2].pn) & 7};
    for (int k = 1; k < 4; ++k) {
        int_to_asc(block + static_cast<uint32_t>(k) * 16 - 8 + frames[k], example.address[k].pn);
    }
    Numbering n;
    get_init_frame(example, n);
    return numbering_reach(example, n, wanted).pagers == wanted;
}

}  // namespace tvx
