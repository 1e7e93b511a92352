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

// Encodes rendered frames as PNG files (PfmImage writes PFM). Pixels come as the renderer reads
// them back: rows top to bottom, texels left to right.
class ImageWriter {
  public:
    // 8-bit PNG of the image as the window shows it. `bgra` holds 4 bytes per texel (blue,
    // green, red, alpha); alpha is ignored. Throws ImageEncodeError.
    static std::string encodePng(int width, int height, const std::byte* bgra);
};

} // namespace raymeter
