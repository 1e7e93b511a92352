#include "cli/image_writer.hpp"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace raymeter {
namespace {

std::string le(std::initializer_list<unsigned> bytes) {
    std::string out;
    for (unsigned b : bytes) {
        out.push_back(static_cast<char>(b));
    }
    return out;
}

TEST(ImageWriter, PfmIsBottomRowFirstLittleEndianWithoutAlpha) {
    // Rows top to bottom as the renderer reads them back; alpha must not appear.
    const float rgba[2 * 2 * 4] = {
        1.0f,  2.0f, -0.5f, 9.0f, /* top left */ 0.0f,    0.25f, 3.0f, 9.0f, /* top right */
        -2.0f, 0.5f, 4.0f,  9.0f, /* bottom left */ 1.5f, -1.0f, 8.0f, 9.0f, /* bottom right */
    };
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
    EXPECT_EQ(ImageWriter::encodePfm(2, 2, rgba), expected);
}

TEST(ImageWriter, PfmKeepsNonFiniteValuesBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float rgba[4] = {nan, inf, -0.0f, 1.0f};
    const std::string pfm = ImageWriter::encodePfm(1, 1, rgba);
    ASSERT_EQ(pfm.size(), std::string("PF\n1 1\n-1.0\n").size() + 12);
    EXPECT_EQ(pfm.substr(pfm.size() - 12),
              le({0, 0, 0xc0, 0x7f}) + le({0, 0, 0x80, 0x7f}) + le({0, 0, 0, 0x80}));
}

TEST(ImageWriter, PngHoldsTheBgraPixels) {
    // 3x2 image, 4 bytes per texel in blue, green, red, alpha order.
    const int width = 3;
    const int height = 2;
    std::vector<std::byte> bgra;
    auto push = [&](int b, int g, int r, int a) {
        for (int v : {b, g, r, a}) {
            bgra.push_back(static_cast<std::byte>(v));
        }
    };
    push(255, 0, 0, 255);
    push(0, 255, 0, 255);
    push(0, 0, 255, 255);
    push(10, 20, 30, 0); // alpha is not part of the shown image
    push(64, 128, 192, 255);
    push(1, 2, 3, 255);

    const std::string png = ImageWriter::encodePng(width, height, bgra.data());
    QImage image;
    ASSERT_TRUE(image.loadFromData(QByteArray(png.data(), qsizetype(png.size())), "PNG"));
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(2, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(30, 20, 10));
    EXPECT_EQ(image.pixel(1, 1), qRgb(192, 128, 64));
    EXPECT_EQ(image.pixel(2, 1), qRgb(3, 2, 1));
}

} // namespace
} // namespace raymeter
