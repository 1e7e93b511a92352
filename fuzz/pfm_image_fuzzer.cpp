// The PFM decoder on any bytes: an image whose size matches its texels, or a refusal.
#include "host/validation/pfm_image.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto image = raymeter::PfmImage::decode(
        std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (image && image->rgb.size() != std::size_t(image->width) * std::size_t(image->height) * 3) {
        std::abort();
    }
    return 0;
}
