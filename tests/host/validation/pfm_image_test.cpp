#include "host/validation/pfm_image.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace raymeter {
namespace {

std::string littleEndian(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::string out;
    for (int byte = 0; byte < 4; ++byte) {
        out += static_cast<char>((bits >> (8 * byte)) & 0xffu);
    }
    return out;
}

// A 2x2 image whose texel (x, y) holds (x, y, 10 * x + y), written bottom row first.
std::string pfm2x2() {
    std::string out = "PF\n2 2\n-1.0\n";
    for (int y = 1; y >= 0; --y) {
        for (int x = 0; x < 2; ++x) {
            out += littleEndian(float(x)) + littleEndian(float(y)) + littleEndian(10.0f * x + y);
        }
    }
    return out;
}

TEST(PfmImage, DecodesRowsTopFirst) {
    const auto image = PfmImage::decode(pfm2x2());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(image->at(x, y, 0), float(x));
            EXPECT_EQ(image->at(x, y, 1), float(y));
            EXPECT_EQ(image->at(x, y, 2), 10.0f * x + y);
        }
    }
}

TEST(PfmImage, RejectsWhatIsNotAColourLittleEndianPfm) {
    const std::string good = pfm2x2();
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "not a colour PFM image (no 'PF' header)"},
        {"Pf\n2 2\n-1.0\n" + good.substr(13), "not a colour PFM image (no 'PF' header)"},
        {"PF\n2 x\n-1.0\n" + good.substr(13), "the PFM size is not two positive integers"},
        {"PF\n0 2\n-1.0\n" + good.substr(13), "the PFM size is not two positive integers"},
        {"PF\n2 2\n1.0\n" + good.substr(13), "only little-endian PFM (negative scale) is read"},
        {good.substr(0, good.size() - 1), "the PFM data does not match its size"},
        {good + "x", "the PFM data does not match its size"},
    };
    for (const auto& [bytes, message] : cases) {
        std::string error;
        EXPECT_FALSE(PfmImage::decode(bytes, &error));
        EXPECT_EQ(error, message);
    }
}

} // namespace
} // namespace raymeter
