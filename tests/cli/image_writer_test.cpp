/*
 * Checks that ImageWriter::encodePng turns a buffer of BGRA bytes into a PNG that Qt decodes back
 * to the same size and colours, with blue and red swapped into RGB order.
 */
#include "cli/image_writer.hpp"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace raymeter {
namespace {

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
    // qRgb sets alpha to 255 and QImage::pixel returns ARGB, so each expectation also requires an
    // opaque pixel; the texel pushed as (255, 0, 0, 255) must read back with red 0 and blue 255.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(2, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(30, 20, 10));
    EXPECT_EQ(image.pixel(1, 1), qRgb(192, 128, 64));
    EXPECT_EQ(image.pixel(2, 1), qRgb(3, 2, 1));
}

} // namespace
} // namespace raymeter
