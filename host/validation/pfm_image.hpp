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

// Reads colour PFM ("PF" header, width and height, a negative scale for little-endian floats,
// rows bottom first), as `raymeter render --output x.pfm` writes it.
class PfmImage {
  public:
    // The image, or nullopt with the reason in *error when the bytes are not such a file.
    static std::optional<RgbImage> decode(std::string_view bytes, std::string* error = nullptr);

    // The RGB of texels read back from a float RGBA image (4 floats per texel, rows top first).
    static RgbImage fromRgba(int width, int height, const float* rgba);
};

} // namespace raymeter
