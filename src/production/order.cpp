// Orders and the addresses of their sequence numbers.
#include "production/order.h"

#include <cstring>

#include "cable/buffers.h"
#include "model/address_problem.h"
#include "model/config_text.h"
#include "model/encoder.h"
#include "model/image.h"
#include "model/numbering.h"

namespace tvx {

namespace {

constexpr uint32_t ADDRESS_MAX = 9'999'999;   // 7 decimal digits

// Plain ASCII ranges, so the locale has no say, and a byte of a UTF-8 letter such as é is refused.
// The CHECK on tvx_order.name accepts the same characters; a change here has to be made there too.
bool name_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Copies exactly 7 bytes and adds the NUL itself, so it does not depend on pn being terminated.
void copy_addresses(const Record& r, char out[4][8])
{
    for (int k = 0; k < 4; ++k) {
        std::memcpy(out[k], r.address[k].pn, 7);
        out[k][7] = '\0';
    }
}

// The encoder's word on the record's addresses, on buffers of its own.
uint8_t encoded_addresses(const Record& r)
{
    // The image and the arrays are scratch space: what the encoder builds in them is dropped, and
    // its status is what the callers want.
    Image image{};
    DecoderArray a1{}, a2{}, a3{};
    const DecoderArray carried{};
    return encode(r, carried, image, a1, a2, a3);
}

std::string refusal_of(const Record& r, uint8_t encoded)
{
    char problem[200];
    describe_address_problem(address_problem_of(encoded), r, problem, sizeof problem);
    return problem;
}

}  // namespace

bool valid_order_name(const std::string& name, std::string& why)
{
    // The size is counted in bytes, and the character test below admits single-byte characters
    // alone, so bytes and characters agree for a name that passes.
    if (name.empty() || name.size() > ORDER_NAME_MAX) {
        why = "an order name has 1 to 64 characters";
        return false;
    }
    for (const char c : name) {
        if (!name_character(c)) {
            why = "an order name has only letters, digits, '.', '_' and '-'";
            return false;
        }
    }
    if (name == "." || name == "..") {
        why = "an order name is not \".\" or \"..\"";
        return false;
    }
    return true;
}

const char* reuse_rule_name(ReuseRule rule) { return rule == ReuseRule::discard ? "discard" : "reuse"; }

bool parse_reuse_rule(const char* text, ReuseRule& rule)
{
    // On false `rule` keeps its old value. The match is exact and case counts: "Reuse" is refused.
    if (std::strcmp(text, "reuse") == 0) {
        rule = ReuseRule::reuse;
    } else if (std::strcmp(text, "discard") == 0) {
        rule = ReuseRule::discard;
    } else {
        return false;
    }
    return true;
}

bool addresses_of_sequence(const Record& base, uint32_t n, char out[4][8], std::string& why)
{
    if (n == 0) {
        why = "sequence numbers start at 1";
        return false;
    }
    // Address 1 counts up by one a pager; int_to_asc would wrap past 7 digits.
    const uint32_t first = asc_to_int(base.address[0].pn);
    // The first test guards the second: with first above the maximum, the unsigned subtraction
    // would wrap to a huge allowance. With first 9999990 the difference is 9, so n = 10 passes
    // (address 9999999) and n = 11 is refused.
    if (first > ADDRESS_MAX || n - 1 > ADDRESS_MAX - first) {
        why = "sequence " + std::to_string(n) + " would take address 1 past 9999999";
        return false;
    }
    Record r = base;
    Numbering refs;
    get_init_frame(r, refs);
    // Sequence 1 takes no step and sequence n takes n - 1, so the cost grows with n.
    for (uint32_t i = 1; i < n; ++i) update_all_addr(r, refs);
    const uint8_t encoded = encoded_addresses(r);
    if (encoded != ENC_OK) {
        why = "sequence " + std::to_string(n) + " has addresses the pager cannot take: " + refusal_of(r, encoded);
        return false;
    }
    // Reached on success alone; a refusal leaves `out` as the caller had it.
    copy_addresses(r, out);
    return true;
}

bool check_order(const Order& order, std::string& why)
{
    if (!valid_order_name(order.name, why)) return false;
    // The lower bound also keeps order.size - 1 below from wrapping at size 0.
    if (order.size < 1 || order.size > ORDER_SIZE_MAX) {
        why = "an order has 1 to 1000000 pagers";
        return false;
    }
    Record r;
    decode_config(order.config, r);
    if (!incrementing_format(r)) {
        why = "the configuration's write format is not INCRE1 or INCRE2, so it numbers no pagers";
        return false;
    }
    const uint32_t first = asc_to_int(r.address[0].pn);
    if (first > ADDRESS_MAX || order.size - 1 > ADDRESS_MAX - first) {
        why = "sequence " + std::to_string(order.size) + " would take address 1 past 9999999";
        return false;
    }
    // One walk through the whole order, as addresses_of_sequence would go
    // through each: the first sequence the encoder refuses is named.
    Numbering refs;
    get_init_frame(r, refs);
    for (uint32_t n = 1; n <= order.size; ++n) {
        // The step comes before the check, and not for n = 1, so the configuration's own addresses
        // are tried as they stand.
        if (n > 1) update_all_addr(r, refs);
        const uint8_t encoded = encoded_addresses(r);
        if (encoded != ENC_OK) {
            why = "sequence " + std::to_string(n) + " has addresses the pager cannot take: " + refusal_of(r, encoded);
            return false;
        }
    }
    return true;
}

}  // namespace tvx
