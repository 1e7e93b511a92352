#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace raymeter {

// An image could not be encoded.
class ImageEncodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Encodes rendered frames as image files. Pixels come as the renderer reads them back: rows top
// to bottom, texels left to right.
class ImageWriter {
  public:
    // Colour PFM ("PF"): the red, green and blue floats of each texel as little-endian 32-bit
    // values, bottom row first, scale -1.0. Alpha is dropped; the values are written exactly,
    // including NaN and infinities. `rgba` holds 4 native 32-bit floats per texel.
    static std::string encodePfm(int width, int height, const void* rgba);

    // 8-bit PNG of the image as the window shows it. `bgra` holds 4 bytes per texel (blue,
    // green, red, alpha); alpha is ignored. Throws ImageEncodeError.
    static std::string encodePng(int width, int height, const std::byte* bgra);
};

} // namespace raymeter
