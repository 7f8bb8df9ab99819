/*
 * Moves a configuration between its flat 370 bytes and the cable buffers, by way of a struct
 * holding its own copies.
 */
#include "model/config_image.h"

#include <algorithm>

namespace tvx {

ConfigImage ConfigImage::from_bytes(std::span<const uint8_t, CONFIG_BYTES> bytes)
{
    ConfigImage out;
    std::copy(bytes.begin(), bytes.begin() + IMAGE_SIZE, out.image.begin());
    for (int a = 0; a < DECODER_ARRAYS; ++a) {
        // With a 256-byte image and 38-byte arrays, a = 1 starts at 256 + 38 = 294 (0x126).
        const auto from = bytes.begin() + IMAGE_SIZE + a * ARRAY_SIZE;
        std::copy(from, from + ARRAY_SIZE, out.arrays[a].begin());
    }
    return out;
}

ConfigBytes ConfigImage::to_bytes() const
{
    ConfigBytes out{};
    auto at = std::copy(image.begin(), image.end(), out.begin());
    // Each copy starts where the last ended, so this order must match the offsets in from_bytes.
    for (const DecoderArray& a : arrays) at = std::copy(a.begin(), a.end(), at);
    return out;
}

ConfigImage ConfigImage::written(const Buffers& from)
{
    ConfigImage out;
    out.image = from.databufout;
    for (int a = 0; a < DECODER_ARRAYS; ++a) out.arrays[a] = from.*WARRAYS[a];
    return out;
}

ConfigImage ConfigImage::read(const Buffers& from)
{
    ConfigImage out;
    out.image = from.databufin;
    for (int a = 0; a < DECODER_ARRAYS; ++a) out.arrays[a] = from.*RARRAYS[a];
    return out;
}

// Leaves databufout and the write arrays alone, so written() still gives the same result
// afterwards.
void ConfigImage::put_read(Buffers& to) const
{
    to.databufin = image;
    for (int a = 0; a < DECODER_ARRAYS; ++a) to.*RARRAYS[a] = arrays[a];
}

}  // namespace tvx
