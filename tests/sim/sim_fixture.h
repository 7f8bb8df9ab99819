// A virtual pager on the virtual clock behind port_in/port_out, and images
// to write that differ from a blank pager everywhere it matters.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "model/image.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/virtual_pager.h"

namespace tvx::test {

// Byte 100 has bit 1 clear (a stuck bit there shows), no byte is 0xFF (a
// blank or silent EEPROM shows everywhere), and neighbouring groups differ.
inline void fill_test_image()
{
    for (int i = 0; i < IMAGE_SIZE; ++i) buffers.databufout[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
    buffers.databufout[100] = 0x91;
    uint8_t* arrays[] = {buffers.warray1.data(), buffers.warray2.data(), buffers.warray3.data()};
    for (int n = 0; n < 3; ++n) {
        for (int i = 0; i < ARRAY_SIZE; ++i) arrays[n][i] = static_cast<uint8_t>(((i * 7 + n * 3) / 2 + i) % 2);
        arrays[n][0] = 1;   // a dead decoder reads all zeros
    }
    std::memset(buffers.databufin.data(), 0, IMAGE_SIZE);
    std::memset(buffers.rarray1.data(), 0, ARRAY_SIZE);
    std::memset(buffers.rarray2.data(), 0, ARRAY_SIZE);
    std::memset(buffers.rarray3.data(), 0, ARRAY_SIZE);
}

inline std::array<uint8_t, IMAGE_SIZE> image_of(const uint8_t* bytes)
{
    std::array<uint8_t, IMAGE_SIZE> a{};
    std::memcpy(a.data(), bytes, IMAGE_SIZE);
    return a;
}

inline sim::DecoderArray array_of(const uint8_t* bits)
{
    sim::DecoderArray a{};
    std::memcpy(a.data(), bits, ARRAY_SIZE);
    return a;
}

class PagerTest : public ::testing::Test {
protected:
    void SetUp() override { use_pager(sim::Fault::none); }
    void TearDown() override
    {
        platform::set_port_backend(nullptr);
        platform::install_clock(nullptr);
    }
    void use_pager(sim::Fault fault)
    {
        pager_ = std::make_unique<sim::VirtualPager>(fault);
        platform::set_port_backend(pager_.get());
        platform::install_clock(&clock_);
    }

    platform::VirtualClock clock_;
    std::unique_ptr<sim::VirtualPager> pager_;
};

}  // namespace tvx::test
