// The image encoder: address checks and their result codes, the image and
// the arrays it builds, and its converters.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "model/encoder.h"
#include "model/image.h"
#include "model/record.h"
#include "model_setup.h"

namespace {

using namespace tvx;
using namespace tvx_test;

// Gives a raw output buffer value semantics, so that EXPECT_EQ compares and prints all elements at
// once. The pointer must have ARRAY_SIZE elements behind it.
Array array_of(const uint8_t* a)
{
    Array out{};
    std::memcpy(out.data(), a, ARRAY_SIZE);
    return out;
}

// Compares databufout with a hand-written image; "--" bytes must still hold `kept`.
void expect_image(const char* expected_hex, uint8_t kept)
{
    const std::vector<int> expected = hex_bytes(expected_hex);
    // Without this stop a hand-written image that is too short would be read past its end in the
    // loop below. It leaves only this helper, not the calling test.
    ASSERT_EQ(expected.size(), static_cast<size_t>(IMAGE_SIZE));
    for (int i = 0; i < IMAGE_SIZE; ++i) {
        // A "--" place is not a "do not care": the byte must still hold what the caller put there,
        // so an encoder that writes to it fails.
        const int want = expected[i] < 0 ? kept : expected[i];
        EXPECT_EQ(buffers.databufout[i], want) << "byte " << i;
    }
}

// Compares a run of databufout from `offset` with hand-written bytes.
void expect_bytes(int offset, const char* expected_hex)
{
    // Has no "--" handling: such a place comes out negative and could never equal a byte, so the
    // strings passed here must spell out every byte. The length of the string decides how many are
    // compared.
    const std::vector<int> expected = hex_bytes(expected_hex);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(buffers.databufout[offset + i], expected[i]) << "byte " << offset + i;
}

// Fills every output of the encoder with a value no encoding writes there,
// so that an output left unwritten shows.
void spoil_outputs(uint8_t image_fill)
{
    // The caller picks the image fill because expect_image needs it for the bytes left alone.
    // Array elements are written as 0 or 1, so 0x5A cannot pass for a result. rarray3 is not
    // touched, being an input.
    std::memset(buffers.databufout.data(), image_fill, IMAGE_SIZE);
    std::memset(buffers.warray1.data(), 0x5A, ARRAY_SIZE);
    std::memset(buffers.warray2.data(), 0x5A, ARRAY_SIZE);
    std::memset(buffers.warray3.data(), 0x5A, ARRAY_SIZE);
}

// Array 3 as last read from a pager: every element non-zero outside the
// carried bits, and carried bits of 0, 1 and other values.
constexpr Array kReadArray3 = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                               5, 5, 5, 5, 2, 9, 1, 0, 0xFF, 0, 1, 1, 0, 0x80, 0, 1, 3, 4, 0};

// Frames 0 and 0, fixed 1 at 6 and 8, 1200 bps at 7, 9, 10, fixed 1 at 37;
// carried bits 23 and 25-35 from kReadArray3, as bits.
constexpr Array kWriteArray3 = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1};

// deflt5001warray3 and conv_databufout both write to warray3, so their order decides the outcome.
// Encoding last leaves the carried bits of the read array in place; the fixed elements last set 23
// and 25-35 back to 0. The image and the other two arrays are the same either way.
TEST(EncoderDefaults, ImageAndArraysInBothPreparationOrders)
{
    struct Case {
        const char* name;
        bool for_writing;
        Array array3;
    };
    const Case cases[] = {{"write", true, kWriteArray3}, {"save", false, kDefaultArray3}};
    for (const Case& c : cases) {
        // With two different fills, a byte the encoder wrongly sets to 0 passes over 0x00 but
        // fails over 0xA5.
        for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xA5}}) {
            SCOPED_TRACE(std::string(c.name) + " over image fill " + std::to_string(fill));
            reset_model();
            std::memcpy(buffers.rarray3.data(), kReadArray3.data(), ARRAY_SIZE);
            spoil_outputs(fill);
            if (c.for_writing) {
                deflt5001warray3();
                ASSERT_EQ(conv_databufout(), 9);
            } else {
                // The second encoding starts from the first one's output, so anything that piles
                // up from run to run instead of being set afresh would show.
                ASSERT_EQ(conv_databufout(), 9);
                ASSERT_EQ(conv_databufout(), 9);
                deflt5001warray3();
            }
            expect_image(kDefaultImage, fill);
            EXPECT_EQ(array_of(buffers.warray1.data()), kDefaultArray1);
            EXPECT_EQ(array_of(buffers.warray2.data()), kDefaultArray2);
            EXPECT_EQ(array_of(buffers.warray3.data()), c.array3);
            EXPECT_EQ(array_of(buffers.rarray3.data()), kReadArray3) << "the read array is input only";
        }
    }
}

TEST(EncoderFixedBits, Deflt5001Warray3SetsOnlyTheFixedElements)
{
    // Elements 0-5, 7, 9, 10 and 20 must keep the 0x5A: they are the encoder's share. The 0 of
    // element 20 in kWriteArray3 therefore has to come from conv_databufout.
    std::memset(buffers.warray3.data(), 0x5A, ARRAY_SIZE);
    deflt5001warray3();
    const Array expected = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 1, 0x5A, 1, 0x5A, 0x5A, 0, 0,
                            0,    0,    0,    0,    0,    0,    0, 0x5A, 0, 0,    0,    0, 0,
                            0,    0,    0,    0,    0,    0,    0, 0,    0, 0,    0,    1};
    EXPECT_EQ(array_of(buffers.warray3.data()), expected);
}

// ---- address checks ---------------------------------------------------------

constexpr const char* A1 = "2004000";
// The four numbers lie 8 apart, so their 18 address bits differ while all of them are in frame 0.
// A case that replaces one of them thus brings in only the fault it is named after.
constexpr const char* A2 = "2004008";
constexpr const char* A3 = "2004016";
constexpr const char* A4 = "2004024";

// Codes 0 to 3 name the address that is out of range, 1 to 4. Code 4 means address 1 equals a
// later one, 5 that address 2 equals 3 or 4, and 6 that 3 equals 4. Codes 7 and 8 are differing
// frames within pair 1 or pair 2, and 9 is acceptance.
struct CodeCase {
    const char* name;
    const char* pn[4];
    // Activity decides about frames and equality but not about range: an inactive address outside
    // the valid numbers still refuses the record.
    uint8_t active[4];
    uint8_t code;
    const char* frames;  // warray3[0..5] after a code 9, or nullptr
};

// The checks run pair by pair: range of addresses 1 and 2, then their frames, then the same for 3
// and 4, and equality last. The first fault found gives the code. A pair takes its first address's
// frame if that one is active, otherwise the second's, even with both inactive. Equality counts
// the frame in: 2004000 and 2004001 share their 18 bits but are different addresses.
const CodeCase kCodeCases[] = {
    {"defaults", {A1, A2, A3, A4}, {1, 1, 1, 1}, 9, "000000"},
    // Range: every address, active or not.
    {"address 1 is 0", {"0000000", A2, A3, A4}, {1, 1, 1, 1}, 0, nullptr},
    {"address 1 is 7", {"0000007", A2, A3, A4}, {1, 1, 1, 1}, 0, nullptr},
    {"address 1 inactive and 7", {"0000007", A2, A3, A4}, {0, 1, 1, 1}, 0, nullptr},
    {"address 1 is 8", {"0000008", A2, A3, A4}, {1, 1, 1, 1}, 9, "000000"},
    {"address 2 is 2007664", {A1, "2007664", A3, A4}, {1, 1, 1, 1}, 1, nullptr},
    {"address 2 inactive and 2097151", {A1, "2097151", A3, A4}, {1, 0, 1, 1}, 1, nullptr},
    {"address 3 inactive and 2045063", {A1, A2, "2045063", A4}, {1, 1, 0, 1}, 2, nullptr},
    {"address 3 inactive and 0", {A1, A2, "0000000", A4}, {1, 1, 0, 1}, 2, nullptr},
    {"address 4 is 2097144", {A1, A2, A3, "2097144"}, {1, 1, 1, 1}, 3, nullptr},
    {"address 4 is 9999999", {A1, A2, A3, "9999999"}, {1, 1, 1, 1}, 3, nullptr},
    // Both ends of each excluded block, in an inactive address 4 whose frame
    // gives way to address 3's.
    {"address 4 is 7", {A1, A2, A3, "0000007"}, {1, 1, 1, 0}, 3, nullptr},
    {"address 4 is 8", {A1, A2, A3, "0000008"}, {1, 1, 1, 0}, 9, "000000"},
    {"address 4 is 2007663", {A1, A2, A3, "2007663"}, {1, 1, 1, 0}, 9, "000000"},
    {"address 4 is 2007664", {A1, A2, A3, "2007664"}, {1, 1, 1, 0}, 3, nullptr},
    {"address 4 is 2007671", {A1, A2, A3, "2007671"}, {1, 1, 1, 0}, 3, nullptr},
    {"address 4 is 2007672", {A1, A2, A3, "2007672"}, {1, 1, 1, 0}, 9, "000000"},
    {"address 4 is 2045055", {A1, A2, A3, "2045055"}, {1, 1, 1, 0}, 9, "000000"},
    {"address 4 is 2045056", {A1, A2, A3, "2045056"}, {1, 1, 1, 0}, 3, nullptr},
    {"address 4 is 2045063", {A1, A2, A3, "2045063"}, {1, 1, 1, 0}, 3, nullptr},
    {"address 4 is 2045064", {A1, A2, A3, "2045064"}, {1, 1, 1, 0}, 9, "000000"},
    {"address 4 is 2097143", {A1, A2, A3, "2097143"}, {1, 1, 1, 0}, 9, "000000"},
    {"address 4 is 2097144 inactive", {A1, A2, A3, "2097144"}, {1, 1, 1, 0}, 3, nullptr},
    // Frame numbers of a pair.
    {"pair 1 frames 0 and 1, both active", {"2004000", "2004001", A3, A4}, {1, 1, 1, 1}, 7, nullptr},
    {"pair 1 frames 0 and 1, address 2 inactive", {"2004000", "2004001", A3, A4}, {1, 0, 1, 1}, 9, "000000"},
    {"pair 1 frames 0 and 1, address 1 inactive", {"2004000", "2004001", A3, A4}, {0, 1, 1, 1}, 9, "100000"},
    {"pair 1 frames 0 and 1, both inactive", {"2004000", "2004001", A3, A4}, {0, 0, 1, 1}, 9, "100000"},
    {"pair 2 frames 0 and 3, both active", {A1, A2, "2004016", "2004027"}, {1, 1, 1, 1}, 8, nullptr},
    {"pair 2 frames 0 and 3, address 4 inactive", {A1, A2, "2004016", "2004027"}, {1, 1, 1, 0}, 9, "000000"},
    {"pair 2 frames 0 and 3, address 3 inactive", {A1, A2, "2004016", "2004027"}, {1, 1, 0, 1}, 9, "000110"},
    {"both pairs in frame 6", {"2004006", "2004014", "2004022", "2004030"}, {1, 1, 1, 1}, 9, "011011"},
    // Order of the checks.
    {"pair 1 mismatch before invalid address 3", {"2004000", "2004001", "0000000", A4}, {1, 1, 1, 1}, 7, nullptr},
    {"pair 1 mismatch before invalid address 4", {"2004000", "2004001", A3, "2097151"}, {1, 1, 1, 1}, 7, nullptr},
    {"pair 2 mismatch before equal addresses 1 and 2", {A1, A1, "2004016", "2004017"}, {1, 1, 1, 1}, 8, nullptr},
    {"1 equals 2 before 3 equals 4", {A1, A1, A3, A3}, {1, 1, 1, 1}, 4, nullptr},
    {"1 equals 4 before 2 equals 3", {A1, A2, A2, A1}, {1, 1, 1, 1}, 4, nullptr},
    {"2 equals 3 before 3 equals 4", {A1, A2, A2, A2}, {1, 1, 1, 1}, 5, nullptr},
    // Equal addresses.
    {"1 equals 2", {A1, A1, A3, A4}, {1, 1, 1, 1}, 4, nullptr},
    {"1 equals 2, address 2 inactive", {A1, A1, A3, A4}, {1, 0, 1, 1}, 9, "000000"},
    {"1 equals 2, address 1 inactive", {A1, A1, A3, A4}, {0, 1, 1, 1}, 9, "000000"},
    {"1 equals 3", {A1, A2, A1, A4}, {1, 1, 1, 1}, 4, nullptr},
    {"1 equals 3, address 3 inactive", {A1, A2, A1, A4}, {1, 1, 0, 1}, 9, "000000"},
    {"1 equals 4", {A1, A2, A3, A1}, {1, 1, 1, 1}, 4, nullptr},
    {"1 equals 4, address 1 inactive", {A1, A2, A3, A1}, {0, 1, 1, 1}, 9, "000000"},
    {"2 equals 3", {A1, A2, A2, A4}, {1, 1, 1, 1}, 5, nullptr},
    {"2 equals 4", {A1, A2, A3, A2}, {1, 1, 1, 1}, 5, nullptr},
    {"2 equals 4, address 4 inactive", {A1, A2, A3, A2}, {1, 1, 1, 0}, 9, "000000"},
    {"3 equals 4", {A1, A2, A3, A3}, {1, 1, 1, 1}, 6, nullptr},
    {"3 equals 4, address 3 inactive", {A1, A2, A3, A3}, {1, 1, 0, 1}, 9, "000000"},
    {"same address bits, pair frames 0 and 1", {"2004000", "2004008", "2004001", "2004009"}, {1, 1, 1, 1}, 9, "000100"},
    {"1 equals 4, pair 2 takes frame of 4 over inactive 3", {A1, A2, "2004001", A1}, {1, 1, 0, 1}, 4, nullptr},
    // An activity byte other than 0 or 1 is active, as its off bit says.
    {"1 equals 2, address 2 activity 2", {A1, A1, A3, A4}, {1, 2, 1, 1}, 4, nullptr},
};

TEST(EncoderResultCodes, AddressChecks)
{
    for (const CodeCase& c : kCodeCases) {
        SCOPED_TRACE(c.name);
        reset_model();
        for (int s = 0; s < 4; ++s) set_address(s, c.pn[s], c.active[s]);
        // The arrays are spoiled too, so the frame digits checked below cannot be left over from
        // the case before.
        spoil_outputs(0x5A);
        EXPECT_EQ(conv_databufout(), c.code);
        if (c.code != 9) {
            // A refused record leaves the image to write as it was.
            for (int i = 0; i < IMAGE_SIZE; ++i) ASSERT_EQ(buffers.databufout[i], 0x5A) << "byte " << i;
        }
        // The elements run from bit 0 up within each pair: "000110" is frame 0 for pair 1 and 1 +
        // 2 = 3 for pair 2. A spoiled element would give a character that is no digit.
        if (c.frames != nullptr) {
            std::string frames;
            for (int k = 0; k < 6; ++k) frames += static_cast<char>('0' + buffers.warray3[k]);
            EXPECT_EQ(frames, c.frames);
        }
    }
}

// Every frame bit of each pair: two active addresses whose frames differ in
// any one bit are refused with the pair's code; otherwise the pair's frame
// is the active first address's, else the second's. Equal frames with a
// single bit set (or all three) pass, so that no bit is compared with
// another's.
TEST(EncoderResultCodes, PairFrameRuleOverEveryFrameBit)
{
    struct Frames {
        int first, second;
    };
    std::vector<Frames> frames;
    for (int base : {0, 5}) {
        for (int bit = 0; bit < 3; ++bit) frames.push_back({base, base ^ (1 << bit)});
    }
    for (int same : {1, 2, 4, 7}) frames.push_back({same, same});

    for (int pair = 0; pair < 2; ++pair) {
        for (const Frames& f : frames) {
            for (int actives = 0; actives < 4; ++actives) {
                const bool first_active = (actives & 1) != 0;
                const bool second_active = (actives & 2) != 0;
                SCOPED_TRACE("pair " + std::to_string(pair + 1) + " frames " + std::to_string(f.first) + " and " +
                             std::to_string(f.second) + (first_active ? ", first active" : ", first inactive") +
                             (second_active ? ", second active" : ", second inactive"));
                reset_model();
                // Four blocks of eight apart: no two addresses share their bits.
                const int base[4] = {2004000, 2004008, 2004016, 2004024};
                std::string pn[4];
                uint8_t active[4] = {1, 1, 1, 1};
                for (int s = 0; s < 4; ++s) pn[s] = std::to_string(base[s]);
                pn[2 * pair] = std::to_string(base[2 * pair] + f.first);
                pn[2 * pair + 1] = std::to_string(base[2 * pair + 1] + f.second);
                active[2 * pair] = first_active ? 1 : 0;
                active[2 * pair + 1] = second_active ? 1 : 0;
                for (int s = 0; s < 4; ++s) set_address(s, pn[s].c_str(), active[s]);
                spoil_outputs(0x5A);

                const bool refused = f.first != f.second && first_active && second_active;
                const uint8_t code = conv_databufout();
                if (refused) {
                    EXPECT_EQ(code, pair == 0 ? 7 : 8);
                    continue;
                }
                ASSERT_EQ(code, 9);
                const int kept = f.first != f.second && !first_active ? f.second : f.first;
                std::string want = "000000";
                for (int k = 0; k < 3; ++k) want[3 * pair + k] = static_cast<char>('0' + ((kept >> k) & 1));
                std::string got;
                for (int k = 0; k < 6; ++k) got += static_cast<char>('0' + buffers.warray3[k]);
                EXPECT_EQ(got, want);
                // Frames are three elements: the fixed one after them is no address's.
                EXPECT_EQ(buffers.warray3[6], 0x5A);
            }
        }
    }
}

// ---- what the image and the arrays carry ------------------------------------

TEST(EncoderImage, OptionBytesDisplayTypesAndSubAddressAtTheirOffsets)
{
    reset_model();
    // A distinct value in every byte field shows any two offsets swapped.
    record.dispformat = 0x11;
    // The values count up in the order of the assignments, not of the image, so the expected bytes
    // show where each field goes.
    record.wri_format = 0x12;
    record.range = 0x13;
    record.repeatalt = 0x14;
    record.alerttime = 0x15;
    record.contrast = 0x16;
    record.dateformat = 0x17;
    record.subact = 0x18;
    record.numchar = 0x19;
    record.testaddract = 0x1A;
    record.recallact = 0x1B;
    record.recalltime = 3;
    std::memcpy(record.subadr, "123", 4);
    for (int i = 0; i < 4; ++i) {
        record.disptype[i] = structdisp{static_cast<uint8_t>(0x20 + 4 * i), static_cast<uint8_t>(0x21 + 4 * i),
                                 static_cast<uint8_t>(0x22 + 4 * i), static_cast<uint8_t>(0x23 + 4 * i)};
    }
    spoil_outputs(0x5A);
    ASSERT_EQ(conv_databufout(), 9);
    // Byte 69 is the sub-address, 123 = 0x7B, in the middle of the option bytes. The zeros at 64,
    // 65, 74 and 75 belong to no field of the record and must be written over the 0x5A.
    expect_bytes(64, "00 00 11 12 13 7B 14 15 16 17 00 00 18");
    expect_bytes(224, "20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F");
    // Byte 243 is the recall time of 3 as (3 + 1) x 30 = 120 = 0x78. The 0xAA in front is
    // constant, whatever the record holds.
    expect_bytes(240, "AA 19 1A 78 1B");
}

TEST(EncoderImage, SubAddressAndRecallTimeBytes)
{
    struct Case {
        const char* subadr;
        uint8_t recalltime;
        int byte69;
        int byte243;
    };
    // The recall time goes out as (value + 1) x 30, cut to its low byte: 0 gives 30 = 0x1E and 5
    // gives 180 = 0xB4. 255, which the decoder makes of a byte below 30, gives 256 x 30 = 7680 =
    // 0x1E00 and so 0x00.
    const Case cases[] = {
        {"000", 0, 0x00, 0x1E}, {"255", 5, 0xFF, 0xB4}, {"007", 1, 0x07, 0x3C},
        {"128", 2, 0x80, 0x5A}, {"100", 8, 0x64, 0x0E},  // (8 + 1) x 30 = 270 keeps its low byte
        {"099", 255, 0x63, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subadr) + " / " + std::to_string(c.recalltime));
        reset_model();
        std::memcpy(record.subadr, c.subadr, 4);
        record.recalltime = c.recalltime;
        ASSERT_EQ(conv_databufout(), 9);
        EXPECT_EQ(buffers.databufout[69], c.byte69);
        EXPECT_EQ(buffers.databufout[243], c.byte243);
    }
}

TEST(EncoderImage, MessageTypeAndActivityBitsAndOffBits)
{
    // Bit 0 of both bytes belongs to address 1. The off elements state the activity a second time,
    // inverted: active 1 1 0 1 gives 0x0B in byte 78 and a 1 only in warray2[0], the element of
    // address 3.
    struct Case {
        uint8_t msgtype[4];
        uint8_t active[4];
        int byte77;
        int byte78;
        uint8_t off[4];  // warray1[0], warray1[19], warray2[0], warray2[19]
    };
    const Case cases[] = {
        {{0, 1, 1, 1}, {1, 1, 1, 1}, 0x0E, 0x0F, {0, 0, 0, 0}},
        {{1, 0, 1, 0}, {0, 1, 0, 1}, 0x05, 0x0A, {1, 0, 1, 0}},
        {{0, 0, 0, 1}, {1, 1, 0, 1}, 0x08, 0x0B, {0, 0, 1, 0}},
        {{1, 1, 1, 1}, {0, 0, 0, 0}, 0x0F, 0x00, {1, 1, 1, 1}},
        // Only a message type of 1 is public; any activity but 0 is active.
        {{2, 1, 0, 0}, {2, 0, 0, 0}, 0x02, 0x01, {0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("byte 77 " + std::to_string(c.byte77) + " byte 78 " + std::to_string(c.byte78));
        reset_model();
        for (int i = 0; i < 4; ++i) {
            record.address[i].msgtype = c.msgtype[i];
            // The activity is set directly and the numbers stay at the defaults, all in frame 0,
            // so no combination of active addresses can be refused.
            record.address[i].pnenable = c.active[i];
        }
        spoil_outputs(0x5A);
        ASSERT_EQ(conv_databufout(), 9);
        EXPECT_EQ(buffers.databufout[77], c.byte77);
        EXPECT_EQ(buffers.databufout[78], c.byte78);
        EXPECT_EQ(buffers.warray1[0], c.off[0]);
        EXPECT_EQ(buffers.warray1[19], c.off[1]);
        EXPECT_EQ(buffers.warray2[0], c.off[2]);
        EXPECT_EQ(buffers.warray2[19], c.off[3]);
    }
}

TEST(EncoderImage, MailDropDirectoryStartNumbersAndActiveList)
{
    // A directory entry is the length, plus 0x80 if active, followed by a start number. The first
    // active drop starts at 0x41 and each further one at the previous start plus the previous
    // length: 10 and 20 give 0x41, 0x4B, 0x5F. Inactive drops keep their length, get start 0 and
    // use up no numbers.
    struct Case {
        const char* name;
        const char* length[12];
        uint8_t active[12];
        const char* directory;    // bytes 79-102
        // Twelve places take the indexes of the active drops from 0 up, packed to the front and
        // padded with 0, and the last byte is their count. With no active drop the first place is
        // FF, which tells an empty list from one that holds drop index 0.
        const char* active_list;  // bytes 211-223
    };
    const char* L8 = "08";
    const Case cases[] = {
        {"all active",
         {L8, L8, L8, L8, L8, L8, L8, L8, L8, L8, L8, L8},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         "88 41 88 49 88 51 88 59 88 61 88 69 88 71 88 79 88 81 88 89 88 91 88 99",
         "00 01 02 03 04 05 06 07 08 09 0A 0B 0C"},
        {"drops 1-3 active with 10, 20, 5",
         {"10", "20", "05", L8, L8, L8, L8, L8, L8, L8, L8, L8},
         {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "8A 41 94 4B 85 5F 08 00 08 00 08 00 08 00 08 00 08 00 08 00 08 00 08 00",
         "00 01 02 00 00 00 00 00 00 00 00 00 03"},
        {"drops 2, 5, 12 active with 10, 20, 5",
         {L8, "10", L8, L8, "20", L8, L8, L8, L8, L8, L8, "05"},
         {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
         "08 00 8A 41 08 00 08 00 94 4B 08 00 08 00 08 00 08 00 08 00 08 00 85 5F",
         "01 04 0B 00 00 00 00 00 00 00 00 00 03"},
        {"none active",
         {L8, L8, L8, L8, L8, L8, L8, L8, L8, L8, L8, L8},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "08 00 08 00 08 00 08 00 08 00 08 00 08 00 08 00 08 00 08 00 08 00 08 00",
         "FF 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"start numbers wrap at 256",
         {"99", "99", "99", "99", "99", "99", "99", "99", "99", "99", "99", "99"},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         "E3 41 E3 A4 E3 07 E3 6A E3 CD E3 30 E3 93 E3 F6 E3 59 E3 BC E3 1F E3 82",
         "00 01 02 03 04 05 06 07 08 09 0A 0B 0C"},
        {"decoded lengths 100 and 127",
         {":0", "<7", "00", "00", "00", "00", "00", "00", "00", "00", "00", "00"},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "E4 41 7F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         "00 00 00 00 00 00 00 00 00 00 00 00 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_model();
        // Wrapping is no fault: with twelve drops of 99 the third start is 0xA4 + 0x63 = 0x107,
        // stored as 0x07, and the record is still accepted.
        for (int d = 0; d < 12; ++d) set_drop(d, c.length[d], c.active[d]);
        // Nothing the image held before may survive in the directory or the list.
        spoil_outputs(0x5A);
        ASSERT_EQ(conv_databufout(), 9);
        expect_bytes(IMG_DIRECTORY, c.directory);
        expect_bytes(IMG_ACTIVE_LIST, c.active_list);
    }
}

TEST(EncoderArrays, BaudRateAndReceiveTime)
{
    struct Case {
        uint8_t baudrate;
        uint8_t e7, e9, e10;
    };
    // A baud rate byte from a foreign file goes out as the bit of the rate it selects.
    const Case cases[] = {{0, 0, 1, 0}, {1, 1, 1, 1}, {2, 1, 1, 1}, {0xFF, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("baudrate " + std::to_string(c.baudrate));
        reset_model();
        record.baudrate = c.baudrate;
        spoil_outputs(0x5A);
        deflt5001warray3();
        ASSERT_EQ(conv_databufout(), 9);
        EXPECT_EQ(buffers.warray3[7], c.e7);
        EXPECT_EQ(buffers.warray3[9], c.e9);
        EXPECT_EQ(buffers.warray3[10], c.e10);
    }
}

// Runs the same record twice with a different one encoded in between. A result that depended on
// earlier outputs or on state kept inside the encoder would differ the second time.
TEST(Encoder, DependsOnlyOnTheRecordAndLeavesItUnchanged)
{
    // A record unlike the defaults in every encoded part.
    auto set_other_record = [] {
        reset_model();
        set_addresses("0000008", "2097143", "2045064", "2007672", 1);
        // 2097143 is in frame 7 while address 1 is in frame 0. Two active addresses would be
        // refused with code 7, so address 2 is made inactive.
        set_address(1, "2097143", 0);
        set_text(record.hellomsg1, "0123456789ABCDEF0123456789ABCDEF01234567");
        set_text(record.hellomsg2, "FEDCBA9876543210FEDCBA98");
        set_text(record.progena, "00112233445566778899AABB");
        set_text(record.progdis, "CCDDEEFF0011223344556677");
        for (int d = 0; d < 12; ++d) set_drop(d, d % 3 == 0 ? "12" : "03", d % 2);
        std::memcpy(record.subadr, "201", 4);
        record.baudrate = 0;
        // The carried bits come from the array last read, so it is part of the input and has to be
        // the same in both runs.
        std::memcpy(buffers.rarray3.data(), kReadArray3.data(), ARRAY_SIZE);
    };

    set_other_record();
    const RecordSnapshot before = snapshot_record();
    // The whole image is compared at the end, including bytes the encoder leaves alone, so the
    // fill here has to agree with what databufout holds when the second run starts.
    spoil_outputs(0x00);
    deflt5001warray3();
    ASSERT_EQ(conv_databufout(), 9);
    expect_record_eq(snapshot_record(), before);
    // Copies are needed because the next two encodings write into the same buffers.
    const std::vector<uint8_t> image(buffers.databufout.begin(), buffers.databufout.end());
    const Array a1 = array_of(buffers.warray1.data()), a2 = array_of(buffers.warray2.data()), a3 = array_of(buffers.warray3.data());

    // The same record after the defaults were encoded gives the same outputs.
    reset_model();
    deflt5001warray3();
    ASSERT_EQ(conv_databufout(), 9);
    set_other_record();
    deflt5001warray3();
    ASSERT_EQ(conv_databufout(), 9);
    EXPECT_EQ(std::vector<uint8_t>(buffers.databufout.begin(), buffers.databufout.end()), image);
    EXPECT_EQ(array_of(buffers.warray1.data()), a1);
    EXPECT_EQ(array_of(buffers.warray2.data()), a2);
    EXPECT_EQ(array_of(buffers.warray3.data()), a3);
}

// ---- converters --------------------------------------------------------------

TEST(DpdaPn, ValidAddressesGiveTheirBitsAndFrameInvalidOnesWriteNothing)
{
    // The number is split into number / 8 as 18 bits, highest first, and the remainder as three
    // elements, lowest first: 2004006 is 250500 x 8 + 6, so the frame is "011". The cases sit on
    // both sides of each limit of the valid ranges.
    struct Case {
        const char* text;
        const char* bits;   // 18 elements, or nullptr for an invalid address
        const char* frame;  // 3 elements, bit 0 first
    };
    const Case cases[] = {
        {"0000000", nullptr, nullptr},
        {"0000007", nullptr, nullptr},
        {"0000008", "000000000000000001", "000"},
        {"2004000", "111101001010000100", "000"},
        {"2004001", "111101001010000100", "100"},
        {"2004006", "111101001010000100", "011"},
        {"2007663", "111101010001001101", "111"},
        {"2007664", nullptr, nullptr},
        {"2007671", nullptr, nullptr},
        {"2007672", "111101010001001111", "000"},
        {"2045055", "111110011010001111", "111"},
        {"2045056", nullptr, nullptr},
        {"2045063", nullptr, nullptr},
        {"2045064", "111110011010010001", "000"},
        {"2097143", "111111111111111110", "111"},
        {"2097144", nullptr, nullptr},
        {"2097151", nullptr, nullptr},
        {"9999999", nullptr, nullptr},
        // A character counts by its low four bits: ':' is 10.
        {"200400:", "111101001010000101", "010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // One block of 21 elements takes both outputs, bits at 0-17 and frame at 18-20, so a
        // refused address can be checked for stray writes in either with one loop.
        uint8_t out[21];
        std::memset(out, 0x5A, sizeof out);
        const uint8_t ok = dpda_pn(c.text, out, out + 18);
        if (c.bits == nullptr) {
            EXPECT_EQ(ok, 0);
            for (uint8_t e : out) EXPECT_EQ(e, 0x5A);
            // There is nothing more to compare for a refused address, and its bits and frame are
            // null pointers that must not reach the string comparisons below.
            continue;
        }
        EXPECT_EQ(ok, 1);
        std::string bits, frame;
        for (int k = 0; k < 18; ++k) bits += static_cast<char>('0' + out[k]);
        for (int k = 18; k < 21; ++k) frame += static_cast<char>('0' + out[k]);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(frame, c.frame);
    }
}

TEST(Compadr, ComparesExactlyEighteenElements)
{
    struct Case {
        const char* name;
        int differ_at;  // -1 for none
        uint8_t expected;
    };
    // The result is 1 for equal and 0 for different. A difference at 17 must still be noticed and
    // one at 18 must not: in arrays 1 and 2 the element behind an address's 18 bits is no longer
    // part of it.
    const Case cases[] = {
        {"equal", -1, 1}, {"first differs", 0, 0}, {"last differs", 17, 0}, {"element after the last differs", 18, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t a[19] = {1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1};
        uint8_t b[19];
        std::memcpy(b, a, sizeof a);
        // The elements are 0 or 1, so the exclusive or makes exactly one of them differ.
        if (c.differ_at >= 0) b[c.differ_at] ^= 1;
        EXPECT_EQ(compadr(a, b), c.expected);
    }
}

TEST(DpdaSubadr, DigitsByTheirLowFourBits)
{
    // digitno limits how many characters are read, not the value: "256" with 2 gives 25 and "1234"
    // with 3 gives 123. Three digits can reach 999, which is why the result is wider than a byte.
    struct Case {
        const char* text;
        uint8_t digitno;
        int16_t value;
    };
    // Each character adds its low four bits, even above 9: ':' is 0x3A and counts 10, so ":0" is
    // 100, and 0x7F counts 15, so with a 9 behind it the value is 159. That literal is split in
    // two because the hex escape would otherwise take the 9 in as well.
    const Case cases[] = {
        {"08", 2, 8},   {"99", 2, 99},   {"00", 2, 0},     {":0", 2, 100},   {";7", 2, 117},
        {"<7", 2, 127}, {"000", 3, 0},   {"007", 3, 7},    {"255", 3, 255},  {"999", 3, 999},
        {"256", 2, 25}, {"1234", 3, 123},
        // Any other character counts by its low four bits too.
        {" 5", 2, 5},   {"\x7F" "9", 2, 159}, {"p00", 3, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(dpda_subadr(c.text, c.digitno), c.value) << c.text << " " << +c.digitno;
}

TEST(C2ToB8, HexPairsHighNibbleFirst)
{
    struct Case {
        const char* text;
        uint8_t byte;
    };
    // The two rules are: up to '9' a character gives its low four bits, above it the low four bits
    // plus 9, cut to four bits. 'f' is 0x66, so 6 + 9 = 15; 'G' is 0x47, so 7 + 9 = 16, cut to 0.
    // 0xC1 gives 1 + 9 = 10, so it must count as above '9' even where char is signed.
    const Case cases[] = {
        {"00", 0x00}, {"09", 0x09}, {"90", 0x90}, {"4B", 0x4B}, {"A0", 0xA0}, {"0F", 0x0F}, {"FF", 0xFF},
        {"9A", 0x9A}, {"C3", 0xC3},
        // Outside the hex digits: lower-case letters count as upper case,
        // anything else gives a nibble by the same two rules, never more.
        {"fe", 0xFE}, {"G0", 0x00}, {":;", 0x34}, {"\xC1\x80", 0xA9}, {" \x01", 0x01},
    };
    for (const Case& c : cases) EXPECT_EQ(c2_to_b8(c.text), c.byte) << c.text;
}

}  // namespace
