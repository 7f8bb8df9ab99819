// How far an order numbers: the walk ends where the encoder refuses, names
// the refusal, and an example of references it offers does reach the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/address_problem.h"
#include "model/encoder.h"
#include "model/model_setup.h"
#include "model/numbering.h"
#include "model/numbering_reach.h"
#include "model/record.h"

namespace tvx::test {
namespace {

using tvx_test::set_pn;

struct ReachCase {
    const char* name;
    const char* pn[4];
    uint8_t format;          // 1 INCRE1, 2 INCRE2
    uint32_t wanted;
    uint32_t pagers;         // how many the numbering gives
    const char* last;        // address 1 of the last of them
    AddressFault fault;      // what ends it (none: the size is reached)
    uint8_t index;           // the address the fault names
};

const ReachCase kCases[] = {
    // Address 2 wraps to the bottom of its block, 2004001, which address 1 becomes next.
    {"defaults_in_incre1_end_after_one", {"2004000", "2004008", "2004016", "2004024"}, 1, 40, 1, "2004000",
     AddressFault::same_bits, 0},
    {"blocks_of_their_own_reach_forty", {"2004000", "2004064", "2004072", "2004080"}, 1, 40, 40, "2004039",
     AddressFault::none, 0},
    // Address 2 cycles through 2004025-2004032: address 1 meets it after 25 pagers.
    {"address_1_climbs_into_address_2", {"2004000", "2004032", "2004048", "2004064"}, 1, 40, 25, "2004024",
     AddressFault::same_bits, 0},
    // Address 1 in frame 0, address 2 in frame 1: the pair's frames differ from the first pager on.
    {"a_frame_mistake_gives_none", {"2004000", "2004065", "2004072", "2004080"}, 1, 10, 0, "",
     AddressFault::frames_differ, 0},
    {"incre2_moves_address_2_only", {"2004000", "2004064", "2004016", "2004024"}, 2, 10, 10, "2004009",
     AddressFault::none, 0},
    // In INCRE2 addresses 3 and 4 stay put: address 1 runs into address 3's block.
    {"incre2_runs_into_a_fixed_address", {"2004000", "2004064", "2004016", "2004024"}, 2, 40, 16, "2004015",
     AddressFault::same_bits, 0},
};

class Reach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(Reach, EndsWhereTheEncoderRefuses)
{
    const ReachCase& c = GetParam();
    tvx_test::reset_model();
    for (int a = 0; a < 4; ++a) set_pn(a, c.pn[a]);
    record.wri_format = c.format;
    Numbering n;
    get_init_frame(record, n);
    const Record before = record;
    const NumberingReach reach = numbering_reach(record, n, c.wanted);
    EXPECT_EQ(reach.pagers, c.pagers);
    EXPECT_STREQ(reach.last, c.last);
    EXPECT_STREQ(reach.first, c.pagers > 0 ? c.pn[0] : "");
    const AddressProblem problem = address_problem_of(reach.refusal);
    EXPECT_EQ(problem.fault, c.fault);
    if (c.fault != AddressFault::none) {
        EXPECT_EQ(problem.index, c.index);
    }
    // A copy was walked: the record is as it was.
    EXPECT_EQ(std::memcmp(&before.address, &record.address, sizeof record.address), 0);
    if (c.fault == AddressFault::none) return;
    // The example keeps address 1 and address 3's frame, puts each pair in one frame, and reaches the size asked.
    Record example;
    ASSERT_TRUE(reaching_example(record, c.wanted, example));
    EXPECT_EQ(std::string(example.address[0].pn, 7), c.pn[0]);
    const auto frame = [](const char* pn) { return asc_to_int(pn) & 7; };
    EXPECT_EQ(frame(example.address[1].pn), frame(c.pn[0]));
    EXPECT_EQ(frame(example.address[2].pn), frame(c.pn[2]));
    EXPECT_EQ(frame(example.address[3].pn), frame(c.pn[2]));
    Numbering en;
    get_init_frame(example, en);
    EXPECT_EQ(numbering_reach(example, en, c.wanted).pagers, c.wanted);
}

INSTANTIATE_TEST_SUITE_P(Orders, Reach, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tvx::test
