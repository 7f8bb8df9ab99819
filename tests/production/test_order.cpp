// Orders: which names they take, and the addresses of each sequence number,
// worked out by hand from the numbering a batch follows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/config_text.h"
#include "model/record.h"
#include "production/order.h"

namespace tvx::test {
namespace {

// Pure checks of the order rules, with no database or pager involved: name and rule texts, the
// four addresses a sequence number yields, and whether a whole order can be numbered to its end.
// Base records are built by hand and go either straight into the address calculation or, encoded
// as a configuration, into an order for the order check. Expected addresses are written out as
// literals, so the calculation is never compared with itself. Refusals are matched by a fragment
// of their message, so rewording one can fail a test here.
Record base_record(uint8_t wri_format, const char* a1, const char* a2, const char* a3, const char* a4)
{
    Record r;
    r.wri_format = wri_format;
    const char* pns[4] = {a1, a2, a3, a4};
    // Eight bytes are seven digits and the closing NUL, so each text passed in must be exactly
    // seven characters long.
    for (int k = 0; k < 4; ++k) std::memcpy(r.address[k].pn, pns[k], 8);
    return r;
}

TEST(OrderName, TakesOnlyPlainNamesUpToSixtyFour)
{
    struct Case {
        // A std::string keeps its length, which the embedded NUL row needs: as a C string, "o\0x"
        // would end after "o" and look like a valid name.
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"A", true},
        {"order-17.b_2", true},
        {std::string(64, 'x'), true},
        {"", false},
        {std::string(65, 'x'), false},
        {"o'17", false},
        {"o\"17", false},
        {"o17;DROP TABLE tvx_order", false},
        {"o 17", false},
        {"o/17", false},
        {"o\\17", false},
        {"\xc3\xa4rger", false},   // UTF-8 "ä"
        {"o17\n", false},
        {std::string("o\0x", 3), false},
        {".", false},
        {"..", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(valid_order_name(c.name, why), c.valid) << c.name;
        // The message doubles as a flag: empty after an accepted name, filled after a refused one.
        EXPECT_EQ(why.empty(), c.valid) << c.name;
        // A refusal never repeats the name: it may hold anything.
        if (!c.valid && c.name.size() > 2) {
            // Names of one or two characters are left out because "." could occur in any sentence,
            // and an empty name is found in every string.
            EXPECT_EQ(why.find(c.name), std::string::npos) << why;
        }
    }
}

TEST(OrderRule, NamesGoBothWays)
{
    for (const ReuseRule rule : {ReuseRule::reuse, ReuseRule::discard}) {
        // Starts at the opposite rule, so a parser that returns true without storing anything is
        // caught.
        ReuseRule parsed = rule == ReuseRule::reuse ? ReuseRule::discard : ReuseRule::reuse;
        ASSERT_TRUE(parse_reuse_rule(reuse_rule_name(rule), parsed));
        EXPECT_EQ(parsed, rule);
    }
    ReuseRule parsed = ReuseRule::discard;
    for (const char* bad : {"", "Reuse", "keep", "reuse "}) EXPECT_FALSE(parse_reuse_rule(bad, parsed)) << bad;
    // A refused text must leave the caller's value alone; "Reuse" or "reuse " taken loosely would
    // have changed it.
    EXPECT_EQ(parsed, ReuseRule::discard);
}

// Address 1 counts up; each following address cycles through the block of
// eight that ends at its reference, from the bottom of the block once it
// has been at the reference's frame.
TEST(OrderSequence, AddressesFollowTheNumbering)
{
    const Record incre1 = base_record(1, "2004000", "2004024", "2004048", "2004072");
    const Record incre2 = base_record(2, "2004000", "2004024", "2004048", "2004072");
    const Record shifted = base_record(1, "2004003", "2004027", "2004051", "2004075");
    struct Case {
        const Record* base;
        uint32_t n;
        const char* want[4];
    };
    // The frame is the address modulo 8, and the followers share address 1's. For sequence 2,
    // 2004001 has frame 1, and in address 2's block 2004017-2004024 that is 2004017. In the
    // shifted record, sequence 2 gives 2004004, frame 4, which is 2004020 in the block
    // 2004020-2004027.
    const Case cases[] = {
        {&incre1, 1, {"2004000", "2004024", "2004048", "2004072"}},
        {&incre1, 2, {"2004001", "2004017", "2004041", "2004065"}},
        {&incre1, 8, {"2004007", "2004023", "2004047", "2004071"}},
        {&incre1, 9, {"2004008", "2004024", "2004048", "2004072"}},
        {&incre1, 10, {"2004009", "2004017", "2004041", "2004065"}},
        // INCRE2: only address 2 follows.
        {&incre2, 2, {"2004001", "2004017", "2004048", "2004072"}},
        {&incre2, 9, {"2004008", "2004024", "2004048", "2004072"}},
        // Frame 3 at the start: the block still ends at the reference.
        {&shifted, 2, {"2004004", "2004020", "2004044", "2004068"}},
        {&shifted, 6, {"2004008", "2004024", "2004048", "2004072"}},
        {&shifted, 9, {"2004011", "2004027", "2004051", "2004075"}},
    };
    for (const Case& c : cases) {
        char out[4][8] = {};
        std::string why;
        ASSERT_TRUE(addresses_of_sequence(*c.base, c.n, out, why)) << c.n << ": " << why;
        for (int k = 0; k < 4; ++k) EXPECT_STREQ(out[k], c.want[k]) << "sequence " << c.n << " address " << k + 1;
    }
}

TEST(OrderSequence, RefusesWhereTheNumberingEnds)
{
    struct Case {
        Record base;
        uint32_t n;
        const char* said;
    };
    // Sequence 18 gives address 1 as 2004000 + 17 = 2004017, the very value address 2 takes there.
    // In the last row the sum, 4002003999, still fits 32 bits, so the seven-digit limit is what
    // refuses it.
    const Case cases[] = {
        {base_record(1, "2004000", "2004024", "2004048", "2004072"), 0, "start at 1"},
        // Address 1 walks into address 2's block (2004017-2004024).
        {base_record(1, "2004000", "2004024", "2004048", "2004072"), 18, "sequence 18 has addresses"},
        // Past the last pager address.
        {base_record(1, "2097150", "2004024", "2004048", "2004072"), 3, "sequence 3 has addresses"},
        // Past seven digits, where the text would wrap to a small number.
        {base_record(1, "9999990", "2004024", "2004048", "2004072"), 11, "past 9999999"},
        {base_record(1, "2004000", "2004024", "2004048", "2004072"), 4'000'000'000u, "past 9999999"},
    };
    for (const Case& c : cases) {
        // The marker in the first byte shows whether a refused call touched the output.
        char out[4][8] = {{'x'}};
        std::string why;
        EXPECT_FALSE(addresses_of_sequence(c.base, c.n, out, why)) << c.n;
        EXPECT_NE(why.find(c.said), std::string::npos) << c.n << ": " << why;
        EXPECT_EQ(out[0][0], 'x') << "nothing written on a refusal";
    }
    // The last good one before the clash.
    char out[4][8] = {};
    std::string why;
    EXPECT_TRUE(addresses_of_sequence(base_record(1, "2004000", "2004024", "2004048", "2004072"), 17, out, why)) << why;
    EXPECT_STREQ(out[0], "2004016");
}

Order order_of(const Record& r, uint32_t size, const char* name = "o17")
{
    Order order;
    order.name = name;
    order.size = size;
    encode_config(r, order.config);
    return order;
}

TEST(OrderCheck, TakesOnlyAnOrderWhoseEveryNumberCanBeGiven)
{
    const Record incre1 = base_record(1, "2004000", "2004024", "2004048", "2004072");
    struct Case {
        Order order;
        bool valid;
        const char* said;
    };
    // With references 800 apart, address 2's block is 2004793-2004800. Sequence 793 puts address 1
    // at 2004792, just below it, and 794 at 2004793, inside it.
    const Case cases[] = {
        {order_of(incre1, 17), true, ""},
        {order_of(incre1, 18), false, "sequence 18"},
        {order_of(incre1, 0), false, "1 to 1000000"},
        {order_of(incre1, ORDER_SIZE_MAX + 1), false, "1 to 1000000"},
        {order_of(incre1, 5, "o;17"), false, "order name"},
        {order_of(base_record(0, "2004000", "2004024", "2004048", "2004072"), 5), false, "INCRE1 or INCRE2"},
        {order_of(base_record(1, "2004000", "2004800", "2005600", "2006400"), 793), true, ""},
        {order_of(base_record(1, "2004000", "2004800", "2005600", "2006400"), 794), false, "sequence 794"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(check_order(c.order, why), c.valid) << c.order.size << " " << why;
        // An empty fragment matches any message, so the valid rows check only the result.
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace tvx::test
