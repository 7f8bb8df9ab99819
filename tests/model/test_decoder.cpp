// The image decoder: the record from an image and its arrays, its
// converters, foreign and blank images, and the way back from the encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/decoder.h"
#include "model/encoder.h"
#include "model/image.h"
#include "model/record.h"
#include "model_setup.h"

namespace {

using namespace tvx;
using namespace tvx_test;

// Puts a hand-written image into databufin; "--" bytes become 0.
void load_image(const char* hex)
{
    // hex_bytes returns ints so that a "--" place can come out negative and stay distinct from a
    // real 0x00 byte. The decoder's input has no such marker, so the place becomes 0 here.
    const std::vector<int> bytes = hex_bytes(hex);
    // A failed ASSERT returns from this helper only. The calling test carries on with databufin as
    // it was, so later failures in the same test may only follow from this one.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(IMAGE_SIZE));
    for (int i = 0; i < IMAGE_SIZE; ++i) buffers.databufin[i] = static_cast<uint8_t>(bytes[i] < 0 ? 0 : bytes[i]);
}

// Fills the read side, where conv_databufin takes the address bits, off elements, frames and baud
// rate from. The encoder's own results go to warray1 to warray3, which stay untouched here.
void load_arrays(const Array& a1, const Array& a2, const Array& a3)
{
    std::memcpy(buffers.rarray1.data(), a1.data(), ARRAY_SIZE);
    std::memcpy(buffers.rarray2.data(), a2.data(), ARRAY_SIZE);
    std::memcpy(buffers.rarray3.data(), a3.data(), ARRAY_SIZE);
}

// Every input byte and element set to one value, then decoded.
void decode_filled(uint8_t value)
{
    // The decode at the end matters as much as the fill: it leaves values derived from this byte
    // in the record, so a field that a later decode forgets stays visibly wrong. Callers use both
    // 0x00 and 0xFF, because a leftover might match the expected value after one of them but not
    // after both.
    std::memset(buffers.databufin.data(), value, IMAGE_SIZE);
    std::memset(buffers.rarray1.data(), value, ARRAY_SIZE);
    std::memset(buffers.rarray2.data(), value, ARRAY_SIZE);
    std::memset(buffers.rarray3.data(), value, ARRAY_SIZE);
    conv_databufin();
}

// ---- converters --------------------------------------------------------------

TEST(B4ToC1, HighOrLowNibbleAsHexCharacter)
{
    struct Case {
        uint8_t byte;
        char horl;
        char expected;
    };
    // 0x4B splits into 4 and B. 0xF9 and 0x9F hold the same two digits in opposite order, so
    // swapped nibbles show, and nibbles from 10 to 15 must come out as upper-case letters.
    const Case cases[] = {
        {0x4B, 'H', '4'}, {0x4B, 'L', 'B'}, {0x0A, 'H', '0'}, {0x0A, 'L', 'A'}, {0xF9, 'H', 'F'},
        {0xF9, 'L', '9'}, {0x9F, 'H', '9'}, {0x9F, 'L', 'F'}, {0xC0, 'H', 'C'}, {0x00, 'L', '0'},
        // Anything but 'H' takes the low nibble.
        {0x5E, 'h', 'E'}, {0x5E, 'X', 'E'}, {0x5E, '\0', 'E'},
    };
    // The unary plus widens the byte to int; streamed as a uint8_t it would print as a character
    // instead of a hex number.
    for (const Case& c : cases)
        EXPECT_EQ(b4_to_c1(&c.byte, c.horl), c.expected) << std::hex << +c.byte << " " << c.horl;
}

TEST(DadpPn, AddressNumberFromBitsAndFrame)
{
    // The address number is the 18 bits times 8 plus the frame. 111101001010000100 is 250500, and
    // 250500 x 8 = 2004000; frame "011" counts from bit 0 up as 0 + 2 + 4 = 6, which gives
    // 2004006. The largest result is 262143 x 8 + 7 = 2097151, so seven digits are enough.
    struct Case {
        const char* bits;   // 18 elements, most significant first
        const char* frame;  // 3 elements, bit 0 first
        uint8_t one;        // the value an element '1' holds
        const char* expected;
    };
    // The cases with a single bit pin down the order: the last element is worth 8, the first
    // 131072 x 8 = 1048576. Small numbers are padded to seven digits with leading zeros.
    const Case cases[] = {
        {"000000000000000000", "000", 1, "0000000"},
        {"111111111111111111", "111", 1, "2097151"},
        {"111101001010000100", "000", 1, "2004000"},
        {"111101001010000100", "100", 1, "2004001"},
        {"111101001010000100", "011", 1, "2004006"},
        {"000000000000000001", "000", 1, "0000008"},
        {"100000000000000000", "000", 1, "1048576"},
        // Elements other than 0 and 1 count as 1.
        {"111111111111111111", "111", 0xFF, "2097151"},
        {"111101001010000100", "001", 7, "2004004"},
        {"000000000000000000", "111", 0x80, "0000007"},
        {"000000000000000010", "010", 2, "0000018"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        uint8_t bits[18], frame[3];
        // A set element holds c.one, not simply 1, so a converter that adds or shifts the raw
        // element instead of testing it for non-zero gets a wrong number in the cases with 0xFF,
        // 7, 0x80 and 2.
        for (int k = 0; k < 18; ++k) bits[k] = c.bits[k] == '1' ? c.one : 0;
        for (int k = 0; k < 3; ++k) frame[k] = c.frame[k] == '1' ? c.one : 0;
        // Seven places take the digits and the eighth x is a guard: the converter must leave it,
        // since ending the text is up to whoever owns the buffer.
        char text[9] = "xxxxxxxx";
        dadp_pn(bits, frame, text);
        EXPECT_EQ(std::string(text, 7), c.expected);
        EXPECT_EQ(text[7], 'x') << "the terminator's place is not the decoder's";
    }
}

TEST(DadpSubadr, ThreeDigitsOfTheByte)
{
    struct Case {
        uint8_t byte;
        const char* expected;
    };
    // One, two and three digit values show the leading zeros, and 255 is the upper end of the
    // byte.
    const Case cases[] = {{0, "000"}, {7, "007"}, {99, "099"}, {100, "100"}, {201, "201"}, {255, "255"}};
    for (const Case& c : cases) {
        // The fourth x stands where the text's terminator goes. Comparing all four characters
        // proves both the three digits and that nothing is written behind them.
        std::memcpy(record.subadr, "xxxx", 4);
        dadp_subadr(&c.byte);
        EXPECT_EQ(std::string(record.subadr, 4), std::string(c.expected) + "x") << +c.byte;
    }
}

TEST(DadpPboxlength, TwoCharactersIntoTheNamedDropOnly)
{
    struct Case {
        uint8_t value;
        uint8_t drop;
        const char* expected;
    };
    // The first character is '0' plus value / 10, even when that passes 9. 100 gives 10 and so
    // ':', 115 gives 11 and ';', 127 gives 12 and '<'. Two characters therefore cover all lengths
    // of seven bits, though from 100 on they no longer read as decimal.
    const Case cases[] = {{0, 0, "00"},  {8, 3, "08"},  {99, 11, "99"},
                          {100, 5, ":0"}, {115, 6, ";5"}, {127, 11, "<7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(+c.value);
        for (Structpbox& p : record.pubbox) std::memcpy(p.length, "yyy", 3);
        dadp_pboxlength(&c.value, c.drop);
        // All twelve drops are looked at, not just the addressed one, so a wrong index or stride
        // shows as a changed neighbour. The trailing y guards the terminator's place as well.
        for (int d = 0; d < 12; ++d) {
            const std::string want = d == c.drop ? std::string(c.expected) + "y" : "yyy";
            EXPECT_EQ(std::string(record.pubbox[d].length, 3), want) << "drop " << d;
        }
        // A length written back through the encoder's reader keeps its value.
        EXPECT_EQ(dpda_subadr(record.pubbox[c.drop].length, 2), c.value);
    }
}

// A drop index past 11 must be ignored. 12 is the first index behind the twelve entries and 255
// the largest a byte can hold; a write for either would land outside pubbox, so the whole record
// is compared.
TEST(DadpPboxlength, NoDropBeyondTheTwelfth)
{
    for (Structpbox& p : record.pubbox) std::memcpy(p.length, "yyy", 3);
    const RecordSnapshot before = snapshot_record();
    const uint8_t v = 42;
    dadp_pboxlength(&v, 12);
    dadp_pboxlength(&v, 255);
    expect_record_eq(snapshot_record(), before);
}

// ---- single fields of the image ------------------------------------------------

TEST(DecoderFields, MailDropEntries)
{
    // The top bit of an entry is the activity and the low seven bits are the length. 0xE4 is 0x80
    // + 100, so the drop is active with length ":0"; 0x7F is 127 without the top bit, an inactive
    // drop with "<7".
    struct Case {
        uint8_t entry;
        const char* length;
        uint8_t active;
    };
    const Case cases[] = {{0x88, "08", 1}, {0x08, "08", 0}, {0xE4, ":0", 1}, {0x7F, "<7", 0},
                          {0xFF, "<7", 1}, {0x80, "00", 1}, {0x00, "00", 0}, {0xE3, "99", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(+c.entry);
        reset_model();
        for (int j = 0; j < 12; ++j) {
            // A different entry in every drop shows the stride; start numbers are not read.
            buffers.databufin[IMG_DIRECTORY + 2 * j] = j == 7 ? c.entry : 0x00;
            // A start number that is not zero, in each drop, would show up in the length or the
            // activity if the decoder took the wrong byte of a pair.
            buffers.databufin[IMG_DIRECTORY + 2 * j + 1] = 0x77;
        }
        conv_databufin();
        for (int j = 0; j < 12; ++j) {
            // Reading up to the terminator works because reset_model has set up length[2]; the
            // decoder itself writes only the two characters in front of it.
            EXPECT_EQ(std::string(record.pubbox[j].length), j == 7 ? c.length : "00") << "drop " << j;
            EXPECT_EQ(record.pubbox[j].active, j == 7 ? c.active : 0) << "drop " << j;
        }
    }
}

TEST(DecoderFields, RecallTimeSubAddressHelloAndMessageTypes)
{
    // Four unrelated image bytes are tested together, one value of each per row. Byte 243 holds
    // the recall time as minutes in steps of 30, decoded as byte / 30 - 1 in a uint8_t: 180 gives
    // 5, 45 rounds down to 0, and anything under 30 gives -1, which is kept as 255.
    struct Case {
        uint8_t byte243;
        uint8_t recalltime;
        uint8_t byte69;
        const char* subadr;
        uint8_t byte0;
        const char* hello;
        uint8_t byte77;
        uint8_t msgtype[4];
    };
    // Byte 77 carries one message type per bit, address 1 in bit 0. 0x05 sets bits 0 and 2, so
    // addresses 1 and 3 get 1. The high nibble must not matter, which 0xFA and 0xF0 show.
    const Case cases[] = {
        {30, 0, 7, "007", 0x4B, "4B", 0x05, {1, 0, 1, 0}},
        {180, 5, 0xFF, "255", 0x0A, "0A", 0xFA, {0, 1, 0, 1}},
        {45, 0, 0, "000", 0xF0, "F0", 0x0F, {1, 1, 1, 1}},
        {210, 6, 128, "128", 0x99, "99", 0xF0, {0, 0, 0, 0}},
        {0, 255, 10, "010", 0xCD, "CD", 0x02, {0, 1, 0, 0}},
        {29, 255, 200, "200", 0x00, "00", 0x08, {0, 0, 0, 1}},
        {255, 7, 99, "099", 0xFF, "FF", 0x01, {1, 0, 0, 0}},
        {60, 1, 1, "001", 0x12, "12", 0x00, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("byte 243 = " + std::to_string(c.byte243));
        reset_model();
        buffers.databufin[243] = c.byte243;
        buffers.databufin[69] = c.byte69;
        buffers.databufin[0] = c.byte0;
        buffers.databufin[77] = c.byte77;
        conv_databufin();
        EXPECT_EQ(record.recalltime, c.recalltime);
        EXPECT_EQ(std::string(record.subadr), c.subadr);
        // Image byte 0 becomes the first two characters of the hello message, high nibble first;
        // the length of 2 keeps the rest of the message out of the comparison.
        EXPECT_EQ(std::string(record.hellomsg1, 2), c.hello);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(record.address[i].msgtype, c.msgtype[i]) << "address " << i + 1;
    }
}

TEST(DecoderFields, ActivityFromTheOffBitsAndBaudRateFromArray3)
{
    // An address is active when its off element is 0, and any other value switches it off, hence
    // 2, 0x80 and 0xFF beside 1. Arrays 1 and 2 hold two addresses each, with the off elements at
    // 0 and 19.
    struct Case {
        uint8_t off[4];  // rarray1[0], rarray1[19], rarray2[0], rarray2[19]
        uint8_t byte78;  // never read
        uint8_t pnenable[4];
        uint8_t element7;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0x00, {1, 1, 1, 1}, 1},
        {{1, 1, 1, 1}, 0x0F, {0, 0, 0, 0}, 0},
        {{2, 0, 0xFF, 0}, 0x05, {0, 1, 0, 1}, 1},
        {{0, 1, 0, 0x80}, 0xAA, {1, 0, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("image byte 78 = " + std::to_string(c.byte78));
        reset_model();
        buffers.rarray1[0] = c.off[0];
        buffers.rarray1[19] = c.off[1];
        buffers.rarray2[0] = c.off[2];
        buffers.rarray2[19] = c.off[3];
        buffers.rarray3[7] = c.element7;
        buffers.databufin[78] = c.byte78;
        // Image byte 78 disagrees with the off bits in most cases: they alone decide.
        conv_databufin();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(record.address[i].pnenable, c.pnenable[i]) << "address " << i + 1;
        // Unlike the activity, the baud rate is the element as it stands: element 7 is copied
        // without being reduced to 0 or 1, as the image of all ones shows with 0xFF.
        EXPECT_EQ(record.baudrate, c.element7);
    }
}

TEST(DecoderFields, EachPairTakesItsOwnFrame)
{
    reset_model();
    load_arrays(kDefaultArray1, kDefaultArray2, kDefaultArray3);
    // Pair 1 in frame 5 (1 0 1), pair 2 in frame 2 (0 1 0).
    buffers.rarray3[0] = 1, buffers.rarray3[1] = 0, buffers.rarray3[2] = 1;
    buffers.rarray3[3] = 0, buffers.rarray3[4] = 1, buffers.rarray3[5] = 0;
    conv_databufin();
    // The defaults 2004000, 2004008, 2004016 and 2004024 are all in frame 0, so each result is the
    // default plus its pair's frame: 5 for addresses 1 and 2, 2 for addresses 3 and 4.
    EXPECT_STREQ(record.address[0].pn, "2004005");
    EXPECT_STREQ(record.address[1].pn, "2004013");
    EXPECT_STREQ(record.address[2].pn, "2004018");
    EXPECT_STREQ(record.address[3].pn, "2004026");
}

// ---- whole images ----------------------------------------------------------------

TEST(DecoderImages, HandWrittenDefaultImageGivesTheDefaultRecord)
{
    for (uint8_t scramble : {uint8_t{0x00}, uint8_t{0xFF}}) {
        SCOPED_TRACE("decoded over a record from all " + std::to_string(scramble));
        reset_model();
        // Taken right after reset_model, before any decoding, so the expected values do not come
        // from the decoder under test.
        const RecordSnapshot defaults = snapshot_record();
        // Has to come before the loads: it fills databufin and the three read arrays with the
        // scramble byte and would wipe the default inputs.
        decode_filled(scramble);
        load_image(kDefaultImage);
        load_arrays(kDefaultArray1, kDefaultArray2, kDefaultArray3);
        conv_databufin();
        expect_record_eq(snapshot_record(), defaults);
    }
}

// Markers in every character that no image carries, and the inputs as they
// were, so that a decoder that writes past its fields or into its input shows.
struct Untouched {
    // Create it after the inputs are filled and before conv_databufin, because it copies the
    // inputs as it finds them. It also overwrites the terminators, so from then on the record's
    // texts can be read only with an explicit length.
    Untouched()
    {
        std::memset(record.hellomsg1 + 40, '#', 1);
        std::memset(record.hellomsg2 + 26, '#', 15);
        std::memset(record.progena + 24, '#', 1);
        std::memset(record.progdis + 24, '#', 1);
        record.subadr[3] = '#';
        for (Structaddr& a : record.address) a.pn[7] = '#';
        for (Structpbox& p : record.pubbox) {
            std::memset(p.title + 16, '#', 3);
            p.length[2] = '#';
        }
        // One vector holds the image followed by arrays 1, 2 and 3. check() rebuilds it in the
        // same order, and a single comparison then covers all four inputs.
        inputs.assign(buffers.databufin.data(), buffers.databufin.data() + IMAGE_SIZE);
        for (const uint8_t* a : {buffers.rarray1.data(), buffers.rarray2.data(), buffers.rarray3.data()}) inputs.insert(inputs.end(), a, a + ARRAY_SIZE);
    }
    void check() const
    {
        EXPECT_EQ(std::string(record.hellomsg1 + 40, 1), "#");
        EXPECT_EQ(std::string(record.hellomsg2 + 26, 15), std::string(15, '#'));
        EXPECT_EQ(std::string(record.progena + 24, 1), "#");
        EXPECT_EQ(std::string(record.progdis + 24, 1), "#");
        EXPECT_EQ(record.subadr[3], '#');
        for (const Structaddr& a : record.address) EXPECT_EQ(a.pn[7], '#');
        for (const Structpbox& p : record.pubbox) {
            EXPECT_EQ(std::string(p.title + 16, 3), "###");
            EXPECT_EQ(p.length[2], '#');
        }
        // Takes the whole buffer where the constructor took IMAGE_SIZE bytes, so the two vectors
        // agree only while databufin is exactly that long.
        std::vector<uint8_t> now(buffers.databufin.begin(), buffers.databufin.end());
        for (const uint8_t* a : {buffers.rarray1.data(), buffers.rarray2.data(), buffers.rarray3.data()}) now.insert(now.end(), a, a + ARRAY_SIZE);
        EXPECT_EQ(now, inputs) << "the decoder changed its input";
    }
    std::vector<uint8_t> inputs;
};

// The highest value of everything at once. Besides the field values it shows which fields are
// copied raw, which are reduced to 0 or 1, and what the value texts make of bytes they do not
// know.
TEST(DecoderImages, AllOnesImageAndArrays)
{
    reset_model();
    std::memset(buffers.databufin.data(), 0xFF, IMAGE_SIZE);
    for (uint8_t* a : {buffers.rarray1.data(), buffers.rarray2.data(), buffers.rarray3.data()}) std::memset(a, 0xFF, ARRAY_SIZE);
    const Untouched untouched;
    conv_databufin();
    untouched.check();

    EXPECT_EQ(std::string(record.hellomsg1, 40), std::string(40, 'F'));
    EXPECT_EQ(std::string(record.hellomsg2, 26), std::string(26, 'F'));
    EXPECT_EQ(std::string(record.progena, 24), std::string(24, 'F'));
    EXPECT_EQ(std::string(record.progdis, 24), std::string(24, 'F'));
    EXPECT_EQ(std::string(record.subadr, 3), "255");
    EXPECT_EQ(record.recalltime, 7) << "255 / 30 - 1";
    // These fields are plain copies of one byte or element: the decoder passes on a value outside
    // the known choices instead of correcting it, and leaves it to value_text to display
    // something.
    for (uint8_t v : {record.repeatalt, record.dispformat, record.wri_format, record.subact, record.recallact, record.alerttime, record.contrast, record.dateformat,
                      record.baudrate, record.range, record.numchar, record.testaddract})
        EXPECT_EQ(v, 0xFF);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("address " + std::to_string(i + 1));
        EXPECT_EQ(std::string(record.address[i].pn, 7), "2097151");
        EXPECT_EQ(record.address[i].msgtype, 1);
        // The off elements hold 0xFF, so the addresses are inactive, although every other input
        // bit is set.
        EXPECT_EQ(record.address[i].pnenable, 0);
        for (uint8_t v : {record.disptype[i].dispcalla, record.disptype[i].dispcallb, record.disptype[i].dispcallc, record.disptype[i].dispcalld})
            EXPECT_EQ(v, 0xFF);
    }
    for (int j = 0; j < 12; ++j) {
        SCOPED_TRACE("drop " + std::to_string(j + 1));
        EXPECT_EQ(std::string(record.pubbox[j].title, 16), std::string(16, 'F'));
        EXPECT_EQ(std::string(record.pubbox[j].length, 2), "<7");
        EXPECT_EQ(record.pubbox[j].active, 1);
    }

    // Every value with no row shows as '?' as wide as its table's texts.
    struct Text {
        const char* name;
        const char* shown;
        const char* expected;
    };
    // Message type and activity still find their texts here because the decoder gave them 1 and 0.
    // The recall time is 7, not 0xFF, and yet has no row of its own either.
    const Text texts[] = {
        {"msgtype", value_text(text_msgtype, record.address[0].msgtype), "PUBLIC "},
        {"pnenable", value_text(text_pnenable, record.address[0].pnenable), "INACTIVE"},
        {"disptype", value_text(text_disptype, record.disptype[0].dispcalla), "?????"},
        {"repeatalt", value_text(text_repeatalt, record.repeatalt), "???????"},
        {"dispformat", value_text(text_dispformat, record.dispformat), "???????"},
        {"wri_format", value_text(text_wri_format, record.wri_format), "??????"},
        {"subact", value_text(text_subact, record.subact), "????????"},
        {"recallact", value_text(text_recallact, record.recallact), "????????"},
        {"recalltime", value_text(text_recalltime, record.recalltime), "???"},
        {"alerttime", value_text(text_alerttime, record.alerttime), "???????"},
        {"contrast", value_text(text_contrast, record.contrast), "??"},
        {"dateformat", value_text(text_dateformat, record.dateformat), "????????"},
        {"baudrate", value_text(text_baudrate, record.baudrate), "???????"},
        {"range", value_text(text_range, record.range), "?????????"},
        {"numchar", value_text(text_numchar, record.numchar), "????????"},
        {"testaddract", value_text(text_testaddract, record.testaddract), "????????"},
    };
    for (const Text& t : texts) EXPECT_STREQ(t.shown, t.expected) << t.name;
}

// The counterpart with all bits clear. Activity turns round: the addresses are active, since their
// off elements are 0, while the mail drops are inactive, since their top bit is 0.
TEST(DecoderImages, AllZeroImageAndArrays)
{
    reset_model();
    std::memset(buffers.databufin.data(), 0x00, IMAGE_SIZE);
    for (uint8_t* a : {buffers.rarray1.data(), buffers.rarray2.data(), buffers.rarray3.data()}) std::memset(a, 0x00, ARRAY_SIZE);
    const Untouched untouched;
    conv_databufin();
    untouched.check();

    EXPECT_EQ(std::string(record.hellomsg1, 40), std::string(40, '0'));
    EXPECT_EQ(std::string(record.hellomsg2, 26), std::string(26, '0'));
    EXPECT_EQ(std::string(record.progena, 24), std::string(24, '0'));
    EXPECT_EQ(std::string(record.progdis, 24), std::string(24, '0'));
    EXPECT_EQ(std::string(record.subadr, 3), "000");
    EXPECT_EQ(record.recalltime, 255) << "0 / 30 - 1 as an unsigned byte";
    for (uint8_t v : {record.repeatalt, record.dispformat, record.wri_format, record.subact, record.recallact, record.alerttime, record.contrast, record.dateformat,
                      record.baudrate, record.range, record.numchar, record.testaddract})
        EXPECT_EQ(v, 0);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("address " + std::to_string(i + 1));
        EXPECT_EQ(std::string(record.address[i].pn, 7), "0000000");
        EXPECT_EQ(record.address[i].msgtype, 0);
        EXPECT_EQ(record.address[i].pnenable, 1);
        for (uint8_t v : {record.disptype[i].dispcalla, record.disptype[i].dispcallb, record.disptype[i].dispcallc, record.disptype[i].dispcalld})
            EXPECT_EQ(v, 0);
    }
    for (int j = 0; j < 12; ++j) {
        SCOPED_TRACE("drop " + std::to_string(j + 1));
        EXPECT_EQ(std::string(record.pubbox[j].title, 16), std::string(16, '0'));
        EXPECT_EQ(std::string(record.pubbox[j].length, 2), "00");
        EXPECT_EQ(record.pubbox[j].active, 0);
    }
    // Zero is not a neutral input for the recall time: it decodes to 255, which has no text,
    // whereas a contrast of 0 has one.
    EXPECT_STREQ(value_text(text_recalltime, record.recalltime), "???");
    EXPECT_STREQ(value_text(text_contrast, record.contrast), "00");
}

// ---- encoder then decoder --------------------------------------------------------

void record_defaults() {}

// Non-default values in every field the image or the arrays carry.
void record_varied()
{
    // Valid numbers right beside the excluded blocks: 8 is the lowest, 2097143 the highest,
    // 2045064 follows a block and 2007663 precedes one. Both addresses of pair 1 are in frame 0
    // and both of pair 2 in frame 7, so the encoder accepts them and each comes back unchanged.
    set_addresses("0000008", "2045064", "2097143", "2007663");
    record.address[0].msgtype = 0, record.address[1].msgtype = 1, record.address[2].msgtype = 0, record.address[3].msgtype = 1;
    const uint8_t types[16] = {0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0};
    for (int i = 0; i < 4; ++i)
        record.disptype[i] = structdisp{types[4 * i], types[4 * i + 1], types[4 * i + 2], types[4 * i + 3]};
    // ":0" and "<7" are 100 and 127, the forms the decoder itself gives for lengths over 99, so
    // the encoder must read them back too.
    const char* lengths[12] = {"00", "99", "01", "17", ":0", "08", "42", "<7", "10", "05", "63", "11"};
    for (int d = 0; d < 12; ++d) set_drop(d, lengths[d], d % 3 == 1 ? 0 : 1);
    set_text(record.pubbox[0].title, "0123456789ABCDEF");
    set_text(record.pubbox[11].title, "FEDCBA9876543210");
    set_text(record.pubbox[6].title, "00FF00FF00FF00FF");
    set_text(record.hellomsg1, "0123456789ABCDEF0123456789ABCDEF01234567");
    set_text(record.hellomsg2, "89ABCDEF0123456789ABCDEF7F");
    set_text(record.progena, "A1B2C3D4E5F60718293A4B5C");
    set_text(record.progdis, "5C4B3A2918070F6E5D4C3B2A");
    std::memcpy(record.subadr, "255", 4);
    record.repeatalt = 1, record.dispformat = 1, record.wri_format = 2, record.subact = 1, record.recallact = 0, record.recalltime = 5;
    record.alerttime = 2, record.contrast = 15, record.dateformat = 1, record.baudrate = 0, record.range = 1, record.numchar = 0, record.testaddract = 0;
}

// Byte values that only a foreign pager or file gives: they go round unchanged.
void record_foreign_values()
{
    // A recall time of 7 is the highest that survives the trip: (7 + 1) x 30 = 240 fits a byte,
    // while 8 would give 270, stored as 14 and decoded as 255. The baud rate is left out because
    // the encoder reduces it to 0 or 1.
    record.wri_format = 3, record.alerttime = 5, record.contrast = 0x80, record.range = 7, record.numchar = 0xFF, record.recalltime = 7;
    record.disptype[2] = structdisp{2, 0x10, 0xFF, 9};
    set_addresses("2004000", "2004008", "2004016", "2004024", 0);
}

void record_inactive_second_in_another_frame()
{
    // The active first address sets the pair's frame. 2004009 has frame 1 and comes back as
    // 2004008 in frame 0; 2004031 has frame 7 and comes back as 2004024.
    set_address(0, "2004000", 1);
    set_address(1, "2004009", 0);
    set_address(2, "2004016", 1);
    set_address(3, "2004031", 0);
}

void record_inactive_first_in_another_frame()
{
    // With the first address inactive, the second one's frame counts. 2004003 turns into 2004000,
    // in the frame 0 of 2004008; 2004021 turns into 2004018, in the frame 2 of 2004026.
    set_address(0, "2004003", 0);
    set_address(1, "2004008", 1);
    set_address(2, "2004021", 0);
    set_address(3, "2004026", 1);
}

TEST(DecoderRoundTrip, DecodingTheEncodedRecordGivesItBack)
{
    struct Case {
        const char* name;
        void (*setup)();
        const char* pn_back[4];  // nullptr: as set up
    };
    const Case cases[] = {
        {"defaults", record_defaults, {}},
        {"varied", record_varied, {}},
        {"foreign byte values", record_foreign_values, {}},
        // An inactive address outside its pair's frame comes back in the pair's frame.
        {"inactive second address, other frame", record_inactive_second_in_another_frame,
         {nullptr, "2004008", nullptr, "2004024"}},
        {"inactive first address, other frame", record_inactive_first_in_another_frame,
         {"2004000", nullptr, "2004018", nullptr}},
    };
    for (const Case& c : cases) {
        for (uint8_t scramble : {uint8_t{0x00}, uint8_t{0xFF}}) {
            SCOPED_TRACE(std::string(c.name) + ", decoded over a record from all " + std::to_string(scramble));
            reset_model();
            c.setup();
            // The fixed elements go in first, then the encoding, the order for writing to a pager.
            // Result 9 means the record was accepted; after any other result the image would not
            // be filled and decoding it would prove nothing.
            deflt5001warray3();
            ASSERT_EQ(conv_databufout(), 9);
            for (int s = 0; s < 4; ++s)
                if (c.pn_back[s] != nullptr) std::memcpy(record.address[s].pn, c.pn_back[s], 7);
            // The snapshot must follow the changes to the numbers and precede decode_filled, which
            // overwrites the record.
            const RecordSnapshot expected = snapshot_record();

            // What a read-back or a saved file hands the decoder, kept aside
            // while a record of all ones or zeros is decoded over the original.
            std::vector<uint8_t> inputs(buffers.databufout.begin(), buffers.databufout.end());
            for (const uint8_t* a : {buffers.warray1.data(), buffers.warray2.data(), buffers.warray3.data()}) inputs.insert(inputs.end(), a, a + ARRAY_SIZE);
            decode_filled(scramble);
            // The offsets below count on databufout being exactly IMAGE_SIZE long, since the
            // arrays were appended directly behind it.
            std::memcpy(buffers.databufin.data(), inputs.data(), IMAGE_SIZE);
            std::memcpy(buffers.rarray1.data(), inputs.data() + IMAGE_SIZE, ARRAY_SIZE);
            std::memcpy(buffers.rarray2.data(), inputs.data() + IMAGE_SIZE + ARRAY_SIZE, ARRAY_SIZE);
            std::memcpy(buffers.rarray3.data(), inputs.data() + IMAGE_SIZE + 2 * ARRAY_SIZE, ARRAY_SIZE);
            conv_databufin();
            expect_record_eq(snapshot_record(), expected);
        }
    }
}

}  // namespace
