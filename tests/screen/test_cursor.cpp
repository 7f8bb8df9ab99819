// The field map and the wrap-around stepping of positions.
#include "model/record_fields.h"
#include "screen/fields.h"
#include "screen/screen_fixture.h"

namespace tvx::test {
namespace {

// One position of the editor and the 1-based screen cell where locate() should put the cursor. The
// test of positions without a field leaves col and row at 0, since it does not read them.
struct LocateCase {
    uint8_t mode, submode, digit;
    int col, row;
};

// The expected cells follow from the layout. Address 3 with digit 3 is column 17 + 2 * 16 + 3 =
// 52. Drop index 7 with digit 1 lies in the third row of drops (7 / 3 = 2) at the second place (7
// % 3 = 1), so column 17 + 19 + 1 = 37 and row 13 + 2 * 2 = 17.
TEST_F(ScreenTest, LocatePutsTheCursorOnEveryFieldOfTheMap)
{
    const LocateCase cases[] = {
        // Page 1: addresses 16 columns apart, typed digits add to the column.
        {0, 0, 0, 17, 5},  {0, 1, 0, 33, 5},  {0, 2, 3, 52, 5},  {0, 3, 6, 71, 5},
        {1, 0, 0, 17, 6},  {1, 3, 0, 65, 6},  {2, 1, 0, 33, 7},  {3, 2, 0, 49, 8},
        {4, 3, 0, 65, 9},  {5, 0, 0, 17, 10}, {6, 3, 0, 65, 11},
        // List rows ignore digit.
        {1, 2, 4, 49, 6},  {6, 1, 5, 33, 11},
        // Drops three to a row, 19 apart, two screen rows per row of drops.
        {8, 0, 0, 17, 13}, {8, 1, 1, 37, 13}, {8, 2, 0, 55, 13}, {8, 3, 0, 17, 15},
        {8, 7, 1, 37, 17}, {8, 11, 0, 55, 19}, {8, 11, 1, 56, 19},
        {9, 0, 0, 17, 14}, {9, 5, 0, 55, 16}, {9, 9, 0, 17, 20}, {9, 11, 0, 55, 20},
        // Page 2.
        {10, 0, 0, 23, 4}, {10, 0, 39, 62, 4}, {11, 0, 23, 46, 5}, {12, 0, 5, 28, 7},
        {13, 0, 0, 23, 8}, {15, 0, 0, 23, 11}, {16, 0, 0, 23, 12}, {17, 0, 0, 23, 13},
        {18, 0, 0, 23, 14}, {19, 0, 0, 23, 15}, {19, 0, 2, 25, 15}, {20, 0, 0, 23, 16},
        {21, 0, 0, 23, 17}, {22, 0, 0, 60, 10}, {23, 0, 0, 60, 11}, {24, 0, 0, 60, 12},
        {25, 0, 0, 60, 13}, {26, 0, 0, 60, 14}, {27, 0, 0, 60, 15}, {28, 0, 0, 60, 16},
    };
    for (const LocateCase& c : cases) {
        editor.mode = c.mode;
        editor.submode = c.submode;
        editor.digit = c.digit;
        // No case expects cell 1,1, so a locate() that leaves the cursor alone fails instead of
        // passing on the cell of the case before.
        con_goto(1, 1);
        locate();
        EXPECT_EQ(cursor(), std::make_pair(c.col, c.row))
            << "mode " << int{c.mode} << " submode " << int{c.submode} << " digit " << int{c.digit};
    }
}

// Each group edits a record field of its own kind and count, and shows or
// types no more characters than the field has.
TEST(FieldGroups, EditTheRecordFieldOfTheirKindAndCount)
{
    for (uint8_t m = 0; m < FIELD_GROUPS; ++m) {
        const FieldGroup& g = *field_group(m);
        if (group_kind(g) == Kind::none) {
            EXPECT_EQ(g.page, 0) << "group " << int{m};
            continue;
        }
        const FieldRow& row = field_row(g.field);
        const ValueKind kind = group_kind(g) == Kind::list      ? ValueKind::list
                               : group_kind(g) == Kind::decimal ? ValueKind::decimal
                                                                : ValueKind::hex;
        EXPECT_EQ(row.kind, kind) << "group " << int{m};
        // The lookup has to lead back to the same group. If two groups named one field,
        // field_group_of() could return just one of them and the other would fail here.
        EXPECT_EQ(field_group_of(g.field), m) << "group " << int{m} << " is its field's one group";
        const Repeat repeat = g.place == Place::address ? Repeat::address
                              : g.place == Place::drop  ? Repeat::drop
                                                        : Repeat::once;
        EXPECT_EQ(row.repeat, repeat) << "group " << int{m} << " is placed as its field repeats";
        EXPECT_EQ(field_instances(g.field), group_count(g)) << "group " << int{m};
        if (group_kind(g) == Kind::list) {
            EXPECT_LE(group_last(g), row.max) << "group " << int{m} << " steps past its list";
            EXPECT_EQ(group_colour(g), COLOUR_LIST);
        } else {
            // For a typed field group_last() is a zero-based digit position, so it has to stay
            // below the digit count. It may stop before the last digit: the second hello line
            // shows 26 characters and takes typing in the first 24, which is why the width is
            // checked on its own.
            EXPECT_LT(group_last(g), row.digits) << "group " << int{m};
            EXPECT_EQ(group_width(g), row.digits) << "group " << int{m} << " paints the whole field";
            EXPECT_EQ(group_colour(g), COLOUR_TYPED);
        }
    }
}

TEST(FieldGroups, EveryFieldButTheTitlesHasAGroup)
{
    for (int f = 0; f < FIELD_COUNT; ++f) {
        const auto id = static_cast<FieldId>(f);
        const uint8_t m = field_group_of(id);
        if (id == FieldId::drop_title) {
            EXPECT_EQ(m, NO_GROUP) << "no page shows the titles";
        } else {
            ASSERT_NE(m, NO_GROUP) << field_row(id).label;
            EXPECT_EQ(field_group(m)->field, id);
        }
    }
}

// An activity field is a list with no digit positions, so a digit left over from a length field
// must not shift the cursor. Drop index 4 sits in the second row and second place: column 17 + 19
// = 36, row 14 + 2 = 16.
TEST_F(ScreenTest, LocateOnADropActivityResetsDigit)
{
    editor.mode = 9;
    editor.submode = 4;
    editor.digit = 3;
    locate();
    EXPECT_EQ(editor.digit, 0);
    EXPECT_EQ(cursor(), std::make_pair(36, 16));
}

// Covers mode numbers without a field and submodes past the last address or drop, such as 4 with
// four addresses and 12 with twelve drops.
TEST_F(ScreenTest, LocateLeavesTheCursorWhereThereIsNoField)
{
    const LocateCase cases[] = {
        {7, 0, 0, 0, 0},   {7, 5, 0, 0, 0},  {14, 0, 0, 0, 0}, {29, 0, 0, 0, 0},  {30, 0, 0, 0, 0},
        {255, 0, 0, 0, 0}, {8, 12, 0, 0, 0}, {9, 12, 0, 0, 0}, {8, 255, 1, 0, 0}, {0, 4, 0, 0, 0},
        {3, 200, 0, 0, 0},
    };
    for (const LocateCase& c : cases) {
        editor.mode = c.mode;
        editor.submode = c.submode;
        editor.digit = c.digit;
        con_goto(41, 22);
        locate();
        EXPECT_EQ(cursor(), std::make_pair(41, 22))
            << "mode " << int{c.mode} << " submode " << int{c.submode};
    }
}

struct StepCase {
    uint8_t start, maxlength;
    char leftright;
    uint8_t expected;
};

// The maximum is itself a valid value, so a full cycle has maxlength + 1 steps. With a maximum of
// 255 the counter uses the whole uint8_t range, and the step from 254 must still reach 255 before
// the wrap to 0.
TEST(RorSmoddig, StepsThroughZeroToMaxWithWrapBothWays)
{
    const StepCase cases[] = {
        {0, 3, 'R', 1},   {2, 3, 'R', 3},   {3, 3, 'R', 0},   {3, 3, 'L', 2},   {0, 3, 'L', 3},
        {38, 39, 'R', 39}, {39, 39, 'R', 0}, {0, 39, 'L', 39}, {23, 23, 'R', 0}, {0, 23, 'L', 23},
        {1, 1, 'R', 0},   {0, 1, 'R', 1},   {0, 0, 'R', 0},   {0, 0, 'L', 0},   {41, 41, 'R', 0},
        {0, 255, 'L', 255}, {255, 255, 'R', 0}, {254, 255, 'R', 255},
        // Only 'R' and 'L' step.
        {2, 3, 'X', 2},   {2, 3, 'r', 2},   {0, 3, '\0', 0},
        // A counter found past its maximum comes back to the nearest end.
        {7, 3, 'R', 0},   {7, 3, 'L', 3},   {40, 23, 'R', 0}, {40, 23, 'L', 23},
    };
    for (const StepCase& c : cases) {
        uint8_t counter = c.start;
        ror_smoddig(&counter, c.maxlength, c.leftright);
        EXPECT_EQ(counter, c.expected) << int{c.start} << " max " << int{c.maxlength} << " '" << c.leftright << "'";
    }
}

TEST(RorSmoddig, AFullTurnRightVisitsEveryValueOnce)
{
    for (uint8_t max : {0, 1, 2, 5, 23, 39}) {
        uint8_t counter = 0;
        std::vector<int> seen;
        for (int i = 0; i <= max; ++i) {
            seen.push_back(counter);
            ror_smoddig(&counter, max, 'R');
        }
        EXPECT_EQ(counter, 0) << "back at the start after " << max + 1 << " steps";
        for (int v = 0; v <= max; ++v) EXPECT_EQ(seen[static_cast<size_t>(v)], v);
    }
}

}  // namespace
}  // namespace tvx::test
