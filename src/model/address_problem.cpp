#include "model/address_problem.h"

#include <cstdio>

#include "model/encoder.h"
#include "model/numbering.h"

namespace tvx {

namespace {

uint32_t value_of(const Structaddr& a) { return static_cast<uint32_t>(asc_to_int(a.pn)); }

// The address bits are the number without its frame (its lowest three bits).
uint32_t bits_of(const Structaddr& a) { return value_of(a) >> 3; }

size_t finished(int n, size_t size)
{
    if (n < 0 || size == 0) return 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

}  // namespace

AddressProblem address_problem_of(uint8_t encoded)
{
    if (encoded >= ENC_OK) return {};
    if (encoded >= ENC_FRAME_PAIR) {
        return {AddressFault::frames_differ, static_cast<uint8_t>((encoded - ENC_FRAME_PAIR) * 2)};
    }
    if (encoded >= ENC_SAME_ADDRESS) return {AddressFault::same_bits, static_cast<uint8_t>(encoded - ENC_SAME_ADDRESS)};
    return {AddressFault::outside_ranges, static_cast<uint8_t>(encoded - ENC_BAD_ADDRESS)};
}

size_t describe_address_problem(const AddressProblem& problem, const Record& r, char* out, size_t size,
                                Wording wording)
{
    if (size == 0) return 0;
    const int i = problem.index < 4 ? problem.index : 0;
    const Structaddr& a = r.address[i];
    switch (problem.fault) {
    case AddressFault::none: break;
    case AddressFault::outside_ranges:
        if (wording == Wording::brief) {
            return finished(std::snprintf(out, size, "address %d %.7s is not valid", i + 1, a.pn), size);
        }
        return finished(std::snprintf(out, size,
                                      "address %d (%.7s) is no pager address: the valid ranges are "
                                      "0000008-2007663, 2007672-2045055 and 2045064-2097143",
                                      i + 1, a.pn),
                        size);
    case AddressFault::same_bits: {
        // The encoder names the earlier address of the two; the later one is
        // the first active address after it with the same bits.
        int other = -1;
        for (int k = i + 1; k < 4 && other < 0; ++k) {
            if (r.address[k].pnenable != 0 && bits_of(r.address[k]) == bits_of(a)) other = k;
        }
        if (other < 0) {
            return finished(std::snprintf(out, size, "address %d (%.7s) has the address bits of a later address",
                                          i + 1, a.pn),
                            size);
        }
        const uint32_t block = bits_of(a) << 3;
        if (wording == Wording::brief) {
            return finished(std::snprintf(out, size, "address %d %.7s clashes with address %d %.7s", i + 1, a.pn,
                                          other + 1, r.address[other].pn),
                            size);
        }
        return finished(std::snprintf(out, size,
                                      "address %d (%.7s) has the address bits of address %d (%.7s), which the "
                                      "pager cannot tell apart (both in %07u-%07u)",
                                      i + 1, a.pn, other + 1, r.address[other].pn, static_cast<unsigned>(block),
                                      static_cast<unsigned>(block + 7)),
                        size);
    }
    case AddressFault::frames_differ: {
        const Structaddr& b = r.address[i + 1 < 4 ? i + 1 : i];
        if (wording == Wording::brief) {
            return finished(std::snprintf(out, size, "address %d %.7s is in another frame than its pair", i + 1, a.pn),
                            size);
        }
        return finished(std::snprintf(out, size,
                                      "addresses %d (%.7s) and %d (%.7s) are both active but in different frames "
                                      "(the address modulo 8: %u and %u); a pair shares one frame",
                                      i + 1, a.pn, i + 2, b.pn, static_cast<unsigned>(value_of(a) & 7),
                                      static_cast<unsigned>(value_of(b) & 7)),
                        size);
    }
    }
    out[0] = '\0';
    return 0;
}

}  // namespace tvx
