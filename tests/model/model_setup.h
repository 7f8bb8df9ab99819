// Helpers for the model tests: setting up a record, hand-written images,
// and a whole-record comparison.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "model/image.h"
#include "model/numbering.h"
#include "model/record.h"

namespace tvx_test {

// The record at its defaults, every image buffer and array cleared.
inline void reset_model()
{
    tvx::initram();
    tvx::reset_buffers();
}

// Address s (0-3): its 7-digit text, its activity as it was.
inline void set_pn(int s, const char* pn)
{
    ASSERT_EQ(std::strlen(pn), 7u) << pn;
    std::memcpy(tvx::record.address[s].pn, pn, 8);
}

// Address s (0-3): its 7-digit text and its activity.
inline void set_address(int s, const char* pn, uint8_t active = 1)
{
    set_pn(s, pn);
    tvx::record.address[s].pnenable = active;
}

// All four addresses at once, all with the same activity.
inline void set_addresses(const char* pn1, const char* pn2, const char* pn3, const char* pn4, uint8_t active = 1)
{
    set_address(0, pn1, active);
    set_address(1, pn2, active);
    set_address(2, pn3, active);
    set_address(3, pn4, active);
}

// The numbers of addresses 1-4 (activity kept), then the numbering's
// references taken from them, as after loading a file with those addresses.
inline void take_references_from(const char* pn1, const char* pn2, const char* pn3, const char* pn4)
{
    const char* pns[] = {pn1, pn2, pn3, pn4};
    for (int s = 0; s < 4; ++s) std::memcpy(tvx::record.address[s].pn, pns[s], 8);
    tvx::get_init_frame();
}

// Mail drop d (0-11): its two-character length and its activity.
inline void set_drop(int d, const char* length, uint8_t active)
{
    ASSERT_EQ(std::strlen(length), 2u) << length;
    std::memcpy(tvx::record.pubbox[d].length, length, 3);
    tvx::record.pubbox[d].active = active;
}

// Overwrites the leading characters of a text field, leaving the rest and
// the terminator as they are.
inline void set_text(char* field, const char* text) { std::memcpy(field, text, std::strlen(text)); }

// Bytes from hex pairs separated by spaces; "--" stands for a byte that must
// keep whatever it held (returned as -1).
inline std::vector<int> hex_bytes(const std::string& text)
{
    std::vector<int> bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) bytes.push_back(pair == "--" ? -1 : std::stoi(pair, nullptr, 16));
    return bytes;
}

// The image of the default record, byte by byte from the image layout; "--"
// marks the reserved bytes that the encoder never writes.
inline const char* const kDefaultImage =
    // 0-19 hello line 1
    "54 4F 52 56 45 20 56 47 3C 2F 4D 45 20 20 20 20 20 20 20 20 "
    // 20-32 hello line 2, its 26 characters; 33-39 reserved
    "45 73 48 4A 3D 20 20 20 20 20 20 20 04 -- -- -- -- -- -- -- "
    // 40-51 radio programming enable, 52-63 disable
    "2B 2B 2B 2B 2B 2B FF 20 20 20 20 20 "
    "2D 2D 2D 2D 2D 2D FF 20 20 20 20 20 "
    // 64-65 zero, 66 dispformat, 67 wri_format, 68 range, 69 subadr,
    // 70 repeatalt, 71 alerttime, 72 contrast, 73 dateformat, 74-75 zero,
    // 76 subact, 77 message types, 78 activity
    "00 00 00 00 00 00 00 00 07 00 00 00 00 0E 0F "
    // 79-102 directory: twelve active drops of 8 from start number 65
    "88 41 88 49 88 51 88 59 88 61 88 69 88 71 88 79 88 81 88 89 88 91 88 99 "
    // 103-210 titles, each slot's ninth byte reserved
    "4B 41 48 41 6A 30 31 04 -- "
    "4B 41 48 41 6A 30 32 04 -- "
    "4B 41 48 41 6A 30 33 04 -- "
    "4B 41 48 41 6A 30 34 04 -- "
    "4B 41 48 41 6A 30 35 04 -- "
    "4B 41 48 41 6A 30 36 04 -- "
    "4B 41 48 41 6A 30 37 04 -- "
    "4B 41 48 41 6A 30 38 04 -- "
    "4B 41 48 41 6A 30 39 04 -- "
    "4B 41 48 41 6A 31 30 04 -- "
    "4B 41 48 41 6A 31 31 04 -- "
    "4B 41 48 41 6A 31 32 04 -- "
    // 211-222 active drop list, 223 count
    "00 01 02 03 04 05 06 07 08 09 0A 0B 0C "
    // 224-239 display types, all ALPHA
    "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 "
    // 240 marker, 241 numchar, 242 testaddract, 243 recall 60 s, 244 recallact; 245-255 reserved
    "AA 01 01 3C 01 -- -- -- -- -- -- -- -- -- -- --";

using Array = std::array<uint8_t, tvx::ARRAY_SIZE>;

// Arrays 1 and 2 of the default addresses 2004000, 2004008, 2004016 and
// 2004024 (address bits 250500-250503), all active.
inline constexpr Array kDefaultArray1 = {0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0,
                                         0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1};
inline constexpr Array kDefaultArray2 = {0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0,
                                         0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1};
// Array 3 of the defaults as saved: both pairs in frame 0, 1200 bps.
inline constexpr Array kDefaultArray3 = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// One global of the record, for snapshots and comparisons.
struct RecordField {
    const char* name;
    void* data;
    size_t size;
};

inline std::vector<RecordField> record_fields()
{
    using namespace tvx;
    return {
        {"address", record.address, sizeof record.address},       {"disptype", record.disptype, sizeof record.disptype},
        {"pubbox", record.pubbox, sizeof record.pubbox},          {"hellomsg1", record.hellomsg1, sizeof record.hellomsg1},
        {"hellomsg2", record.hellomsg2, sizeof record.hellomsg2}, {"progena", record.progena, sizeof record.progena},
        {"progdis", record.progdis, sizeof record.progdis},       {"subadr", record.subadr, sizeof record.subadr},
        {"repeatalt", &record.repeatalt, 1},               {"dispformat", &record.dispformat, 1},
        {"wri_format", &record.wri_format, 1},             {"subact", &record.subact, 1},
        {"recallact", &record.recallact, 1},               {"recalltime", &record.recalltime, 1},
        {"alerttime", &record.alerttime, 1},               {"contrast", &record.contrast, 1},
        {"dateformat", &record.dateformat, 1},             {"baudrate", &record.baudrate, 1},
        {"range", &record.range, 1},                       {"numchar", &record.numchar, 1},
        {"testaddract", &record.testaddract, 1},
    };
}

// The bytes of every record global, in record_fields() order.
using RecordSnapshot = std::vector<std::vector<uint8_t>>;

inline RecordSnapshot snapshot_record()
{
    RecordSnapshot snap;
    for (const RecordField& f : record_fields()) {
        const auto* p = static_cast<const uint8_t*>(f.data);
        snap.emplace_back(p, p + f.size);
    }
    return snap;
}

// Shows the bytes of a field so that a failing comparison says which changed.
inline std::string show_bytes(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char buf[4];
    for (uint8_t b : bytes) {
        if (b >= 0x20 && b < 0x7F) {
            s += static_cast<char>(b);
        } else {
            std::snprintf(buf, sizeof buf, "\\%02X", b);
            s += buf;
        }
    }
    return s;
}

inline void expect_record_eq(const RecordSnapshot& actual, const RecordSnapshot& expected)
{
    const std::vector<RecordField> fields = record_fields();
    ASSERT_EQ(actual.size(), fields.size());
    ASSERT_EQ(expected.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(show_bytes(actual[i]), show_bytes(expected[i])) << fields[i].name;
}

}  // namespace tvx_test
