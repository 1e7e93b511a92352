/*
 * Tests PfmImage's reading and writing of colour PFM images: a text header of "PF", the width and
 * height, and a negative scale marking little-endian data, followed by three 32-bit floats per
 * texel with the bottom row first. Two helpers build the expected bytes, littleEndian from a
 * float's bit pattern and le from explicit byte values. encode takes RGBA rows from the top down
 * and drops alpha, while decode returns RGB rows from the top down. A file written by encode
 * therefore decodes to what fromRgba makes of the same frame, and decode reports each rejected
 * input through an optional error string.
 */
#include "host/validation/pfm_image.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace raymeter {
namespace {

// The shifts work on the integer value, so bytes come out least significant first whatever the
// host's byte order; memcpy reads the float's bits without a pointer cast.
std::string littleEndian(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::string out;
    for (int byte = 0; byte < 4; ++byte) {
        out += static_cast<char>((bits >> (8 * byte)) & 0xffu);
    }
    return out;
}

// Each value is narrowed to char, so the expected bytes are given exactly rather than computed
// from floats.
std::string le(std::initializer_list<unsigned> bytes) {
    std::string out;
    for (unsigned b : bytes) {
        out.push_back(static_cast<char>(b));
    }
    return out;
}

TEST(PfmImage, EncodesBottomRowFirstLittleEndianWithoutAlpha) {
    // Rows top to bottom as the renderer reads them back; alpha must not appear.
    const float rgba[2 * 2 * 4] = {
        1.0f,  2.0f, -0.5f, 9.0f, /* top left */ 0.0f,    0.25f, 3.0f, 9.0f, /* top right */
        -2.0f, 0.5f, 4.0f,  9.0f, /* bottom left */ 1.5f, -1.0f, 8.0f, 9.0f, /* bottom right */
    };
    // The header comes first, then the bottom row left to right, then the top row; the alpha value
    // 9.0 appears in none of the twelve floats.
    const std::string expected =
        "PF\n2 2\n-1.0\n" +
        // bottom left: -2, 0.5, 4
        le({0, 0, 0, 0xc0}) + le({0, 0, 0, 0x3f}) + le({0, 0, 0x80, 0x40}) +
        // bottom right: 1.5, -1, 8
        le({0, 0, 0xc0, 0x3f}) + le({0, 0, 0x80, 0xbf}) + le({0, 0, 0, 0x41}) +
        // top left: 1, 2, -0.5
        le({0, 0, 0x80, 0x3f}) + le({0, 0, 0, 0x40}) + le({0, 0, 0, 0xbf}) +
        // top right: 0, 0.25, 3
        le({0, 0, 0, 0}) + le({0, 0, 0x80, 0x3e}) + le({0, 0, 0x40, 0x40});
    EXPECT_EQ(PfmImage::encode(2, 2, rgba), expected);
    // What is written reads back as the frame's RGB.
    const auto decoded = PfmImage::decode(expected);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rgb, PfmImage::fromRgba(2, 2, rgba).rgb);
}

// NaN, infinity and negative zero must be written as their exact bit patterns, not normalised or
// dropped.
TEST(PfmImage, EncodesNonFiniteValuesBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float rgba[4] = {nan, inf, -0.0f, 1.0f};
    const std::string pfm = PfmImage::encode(1, 1, rgba);
    // 12 bytes is one texel: three channels of four bytes each, with the alpha of 1.0 left out.
    ASSERT_EQ(pfm.size(), std::string("PF\n1 1\n-1.0\n").size() + 12);
    EXPECT_EQ(pfm.substr(pfm.size() - 12),
              le({0, 0, 0xc0, 0x7f}) + le({0, 0, 0x80, 0x7f}) + le({0, 0, 0, 0x80}));
}

// A 2x2 image whose texel (x, y) holds (x, y, 10 * x + y), written bottom row first.
std::string pfm2x2() {
    std::string out = "PF\n2 2\n-1.0\n";
    // y counts down from 1 to 0, so the file holds the bottom row first, and decode has to flip it
    // for at(x, y) to match.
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

// Each case breaks one thing, and the expected message shows which check rejects it; "Pf" is the
// greyscale PFM marker, and a positive scale marks big-endian data.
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
        // A rejected input gives an empty result and leaves the reason in error.
        EXPECT_FALSE(PfmImage::decode(bytes, &error));
        EXPECT_EQ(error, message);
    }
}

} // namespace
} // namespace raymeter
