#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace raymeter {

// A colour image of 32-bit floats, rows top to bottom, three floats (red, green, blue) per
// texel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;

    float at(int x, int y, int channel) const {
        return rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 +
                   std::size_t(channel)];
    }
};

// Colour PFM ("PF" header, width and height, a negative scale for little-endian floats, rows
// bottom first): what `raymeter render --output x.pfm` writes and the validation reads.
class PfmImage {
  public:
    // The file of a rendered frame: the red, green and blue floats of each texel as
    // little-endian 32-bit values, bottom row first, scale -1.0. Alpha is dropped; the values
    // are written exactly, including NaN and infinities. `rgba` holds 4 native 32-bit floats
    // per texel, rows top to bottom.
    static std::string encode(int width, int height, const void* rgba);

    // The image, or nullopt with the reason in *error when the bytes are not such a file.
    static std::optional<RgbImage> decode(std::string_view bytes, std::string* error = nullptr);

    // The RGB of texels read back from a float RGBA image (4 floats per texel, rows top first).
    static RgbImage fromRgba(int width, int height, const float* rgba);
};

} // namespace raymeter
