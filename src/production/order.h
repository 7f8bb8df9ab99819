// An order: one configuration in an incrementing write format, how many
// pagers it numbers, and what becomes of a failed pager's number. Its numbers
// are sequence numbers 1..size; sequence N gets the configuration's addresses
// advanced N - 1 times, as a batch advances them after each verified pager,
// so every record of an order (the file journal, the shared store) agrees on
// which pager got which address without keeping the addresses themselves.
#pragma once

#include <cstdint>
#include <string>

#include "model/config_image.h"
#include "model/record.h"

namespace tvx {

// What a failed or interrupted pager's number becomes.
enum class ReuseRule : uint8_t {
    reuse,     // the next pager gets it (the default: an order has no gaps)
    discard,   // never given again (a pager that may have taken it is not trusted)
};

struct Order {
    std::string name;
    ConfigBytes config{};   // the configuration of sequence 1, as a 370-byte file holds it
    uint32_t size = 0;      // sequences 1..size
    ReuseRule rule = ReuseRule::reuse;
};

// An order numbers a million pagers at most, as --count counts them.
inline constexpr uint32_t ORDER_SIZE_MAX = 1'000'000;
inline constexpr size_t ORDER_NAME_MAX = 64;

// An order's name goes into statements, file names and log lines: letters,
// digits, '.', '_' and '-', 1 to 64 of them, and not "." or "..". False with
// `why` saying what is wrong (the name itself is not repeated: it may be
// anything).
bool valid_order_name(const std::string& name, std::string& why);
// "reuse" or "discard".
const char* reuse_rule_name(ReuseRule rule);
// The rule its name stands for; false for any other text.
bool parse_reuse_rule(const char* text, ReuseRule& rule);

// The addresses of sequence n (1-based) of an order whose sequence 1 has the
// addresses of `base`: base advanced n - 1 times with the model's numbering,
// its references taken from base. Each out[k] is 7 digits and NUL. False,
// with `why`, for n 0, or where the numbering ends: address 1 past 7 digits,
// or addresses the encoder refuses (address 1 run into another's block).
bool addresses_of_sequence(const Record& base, uint32_t n, char out[4][8], std::string& why);

// Whether `order` can be given out whole: a valid name, a size of
// 1..ORDER_SIZE_MAX, a configuration in an incrementing write format, and
// every sequence up to size one the numbering and the encoder give. False
// with `why` naming the first problem.
bool check_order(const Order& order, std::string& why);

}  // namespace tvx
