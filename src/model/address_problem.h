// What is wrong with the four addresses when the encoder refuses them, as a
// value (the kind of fault and the address it names) and in one wording,
// used wherever a refusal is said: the command line, a configuration text,
// a save, a read-back and the editor's message line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/record.h"

namespace tvx {

enum class AddressFault : uint8_t {
    none,
    outside_ranges,   // the address is no pager address
    same_bits,        // it has the address bits of a later active address (both in one block of eight)
    frames_differ,    // both addresses of a pair are active but in different frames
};

struct AddressProblem {
    AddressFault fault = AddressFault::none;
    uint8_t index = 0;   // the address (0-3); for frames_differ the first of its pair
};

// The problem an encoder result (ENC_*) stands for; fault none for ENC_OK.
AddressProblem address_problem_of(uint8_t encoded);

// How much a reason may say: all of it, or a form short enough for the
// editor's message line after a result ("address 1 0000000 is not valid").
enum class Wording : uint8_t { full, brief };

// The problem in words, naming the addresses of `r` it concerns, e.g.
// "address 1 (2004008) has the address bits of address 2 (2004015), which
// the pager cannot tell apart (both in 2004008-2004015)"; NUL-terminated
// into `out`, its length.
size_t describe_address_problem(const AddressProblem& problem, const Record& r, char* out, size_t size,
                                Wording wording = Wording::full);

}  // namespace tvx
