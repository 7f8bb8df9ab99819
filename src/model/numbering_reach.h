// How far an order can be numbered from a record: the advance after each
// verified pager walked on a copy until the encoder refuses the addresses or
// the order's size is reached, so a batch that cannot reach its end is
// refused before its first pager rather than stopped in the middle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/numbering.h"
#include "model/record.h"

namespace tvx {

struct NumberingReach {
    uint32_t pagers = 0;     // pagers the numbering gives before it ends (at most the size asked)
    char first[8] = {};      // address 1 of the first of them ("" when none)
    char last[8] = {};       // address 1 of the last of them ("" when none)
    uint8_t refusal = 0;     // the encoder's result (ENC_*) for the pager it ends at; ENC_OK when the size was reached
    Record ends_at;          // the addresses it ends at (refusal names one of them)
};

// The pagers `r` numbered on `n` gives, up to `wanted`.
NumberingReach numbering_reach(const Record& r, const Numbering& n, uint32_t wanted);

// Addresses 2-4 moved into blocks of their own past address 1 of the order's
// last pager, each keeping its frame: references with which an order of
// `wanted` from `r`'s address 1 is reached; false when none is found that way.
bool reaching_example(const Record& r, uint32_t wanted, Record& example);

}  // namespace tvx
