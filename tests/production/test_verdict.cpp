// --verify's verdict: the fields that differ named up to a few, the rest and
// the other bytes counted, so a pager that differs everywhere still takes a
// few lines.
#include "production/verdict.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "model/config_text.h"
#include "model/record.h"

namespace tvx {
namespace {

ConfigBytes saved(const Record& r)
{
    ConfigBytes file{};
    encode_config(r, file);
    return file;
}

std::string verdict(const ConfigBytes& config, const ConfigBytes& pager, size_t size = 4096)
{
    std::string out(size, '\0');
    const size_t length = format_verdict(config, pager, "P: ", out.data(), out.size());
    EXPECT_EQ(length, std::strlen(out.c_str()));
    out.resize(length);
    return out;
}

struct VerdictCase {
    const char* name;
    std::function<void(Record&)> change;     // the pager's record against the defaults
    std::function<void(ConfigBytes&)> bytes; // then its bytes no field gives
    const char* expected;
};

TEST(Verdict, NamesAFewFieldsAndCountsTheRest)
{
    const auto none = [](auto&) {};
    const auto drops = [](int n) {
        return [n](Record& r) {
            for (int d = 0; d < n; ++d) r.pubbox[d].length[1] = '9';
        };
    };
    const VerdictCase cases[] = {
        {"the same", none, none, ""},
        {"one field", [](Record& r) { r.wri_format = 1; }, none, "P: Write format: NORMAL -> INCRE1\n"},
        {"three fields, all named", drops(3), none,
         "P: Mail drop 1 length: 08 -> 09\nP: Mail drop 2 length: 08 -> 09\nP: Mail drop 3 length: 08 -> 09\n"},
        {"four fields", drops(4), none,
         "P: Mail drop 1 length: 08 -> 09\nP: Mail drop 2 length: 08 -> 09\nP: Mail drop 3 length: 08 -> 09\n"
         "P: and 1 more field\n"},
        {"six fields and two other bytes", drops(6), [](ConfigBytes& b) { b[111] = 0x04; b[0xF5] = 0x10; },
         "P: Mail drop 1 length: 08 -> 09\nP: Mail drop 2 length: 08 -> 09\nP: Mail drop 3 length: 08 -> 09\n"
         "P: and 3 more fields\nP: and 2 other bytes differ\n"},
        {"one other byte alone", none, [](ConfigBytes& b) { b[111] = 0x04; }, "P: 1 other byte differs\n"},
    };
    const ConfigBytes config = saved(Record{});
    for (const VerdictCase& c : cases) {
        Record r{};
        c.change(r);
        ConfigBytes pager = saved(r);
        c.bytes(pager);
        EXPECT_EQ(verdict(config, pager), c.expected) << c.name;
    }
}

// An empty pager reads as all ones: nearly every field and byte differs,
// and the verdict is still the three fields, the count and the bytes.
TEST(Verdict, AnEmptyPagerTakesFiveLines)
{
    ConfigBytes blank;
    blank.fill(0xFF);
    char all[CONFIG_TEXT_MAX];
    const int lines = config_differences(saved(Record{}), blank, all, sizeof all);
    ASSERT_GT(lines, VERDICT_FIELDS_NAMED + 1) << "the case needs more fields than are named";
    const int fields = lines - 1;   // the last line is the other bytes'
    int other = 1;
    for (const char* p = std::strstr(all, "Other bytes: "); p != nullptr && (p = std::strstr(p, ", ")); p += 2) ++other;

    const std::string out = verdict(saved(Record{}), blank);
    std::string expected_tail = "P: and " + std::to_string(fields - VERDICT_FIELDS_NAMED) + " more fields\nP: and " +
                                std::to_string(other) + " other bytes differ\n";
    ASSERT_GE(out.size(), expected_tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - expected_tail.size()), expected_tail) << out;
    int newlines = 0;
    for (const char ch : out) newlines += ch == '\n' ? 1 : 0;
    EXPECT_EQ(newlines, VERDICT_FIELDS_NAMED + 2) << out;
    EXPECT_LT(out.size(), 400u) << "no line lists the bytes";
}

// Cut at the end of its room, the verdict stays a string of whole lines up to the cut.
TEST(Verdict, ARoomTooSmallCutsTheTextAndStaysTerminated)
{
    Record r{};
    r.wri_format = 1;
    const std::string whole = verdict(saved(Record{}), saved(r));
    const std::string cut = verdict(saved(Record{}), saved(r), 10);
    EXPECT_EQ(cut, whole.substr(0, 9));
}

}  // namespace
}  // namespace tvx
