// A configuration as a whole: the pager image, then decoder arrays 1, 2 and
// 3, one element per byte. Its 370 bytes are the layout of a configuration
// file and of the virtual pager's state file; this is the one place that
// spells it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cable/buffers.h"
#include "model/image.h"

namespace tvx {

inline constexpr int CONFIG_BYTES = IMAGE_SIZE + DECODER_ARRAYS * ARRAY_SIZE;
using ConfigBytes = std::array<uint8_t, CONFIG_BYTES>;

struct ConfigImage {
    Image image{};
    std::array<DecoderArray, DECODER_ARRAYS> arrays{};   // element n - 1 is decoder array n

    // From the 370 bytes of a file.
    static ConfigImage from_bytes(std::span<const uint8_t, CONFIG_BYTES> bytes);
    // The 370 bytes a file holds.
    ConfigBytes to_bytes() const;
    // Every image this program builds carries the marker; a blank or foreign one does not.
    bool has_marker() const { return image[IMG_MARKER] == IMG_MARKER_VALUE; }

    // What the buffers hold to write (databufout, warray1-3) or as read or loaded (databufin, rarray1-3).
    static ConfigImage written(const Buffers& from);
    static ConfigImage read(const Buffers& from);
    // Puts this where a read or a load puts it (databufin, rarray1-3).
    void put_read(Buffers& to) const;

    bool operator==(const ConfigImage&) const = default;
};

}  // namespace tvx
