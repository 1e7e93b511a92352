/*
 * Checks the work-group shape that FrameEncoder::groupShape picks for an image under a device's
 * group limits. Every shape must tile the image exactly, be one deep and stay within the
 * invocation limit, and must also match a table of expected shapes. A second test covers a
 * required shape: it is used as given where it fits, and otherwise there is no shape at all.
 */
#include "host/render/frame_encoder.hpp"

#include <gtest/gtest.h>

namespace raymeter {
namespace {

// The per-side limit defaults to 1024, so in most cases only the invocation count constrains the
// shape.
GroupLimits upTo(std::size_t invocations, std::size_t side = 1024) {
    GroupLimits limits;
    limits.maxInvocations = invocations;
    limits.maxWidth = side;
    limits.maxHeight = side;
    return limits;
}

TEST(FrameEncoder, GroupsCoverExactlyTheImage) {
    struct Case {
        int width, height;
        GroupLimits limits;
        std::size_t threadsX, threadsY;
    };
    // For example, 64x36 under 256 gets 8x6, because 6 divides 36 and 8 does not. 1279 and 719 are
    // prime and neither fits as a side, so only 1x1 tiles them.
    const Case cases[] = {
        {1280, 720, upTo(256), 8, 8},
        {1280, 720, upTo(64), 8, 8},
        {1280, 720, upTo(32), 8, 4}, // llvmpipe: private memory limits the kernel to 32
        {1280, 720, upTo(16), 4, 4},
        {1280, 720, upTo(8), 4, 2},
        {1280, 720, upTo(1), 1, 1},
        {1280, 720, upTo(256, 4), 4, 4}, // the device's per-dimension limit
        {64, 36, upTo(256), 8, 6},
        {13, 7, upTo(256), 1, 7},
        {1, 1, upTo(256), 1, 1},
        {1279, 719, upTo(256), 1, 1},
        {30, 45, upTo(256), 6, 5},
        {16384, 16384, upTo(256), 8, 8},
        {24, 24, upTo(16), 4, 4},
        {320, 180, upTo(32), 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " up to " << c.limits.maxInvocations);
        const std::optional<GridSize> threads =
            FrameEncoder::groupShape(c.limits, c.width, c.height);
        ASSERT_TRUE(threads);
        // These checks hold in every case, whatever the expected numbers: no partial group at an
        // edge, a flat group, and no more work-items than the limit.
        EXPECT_EQ(std::size_t(c.width) % threads->width, 0u);
        EXPECT_EQ(std::size_t(c.height) % threads->height, 0u);
        EXPECT_EQ(threads->depth, 1u);
        EXPECT_LE(threads->width * threads->height, c.limits.maxInvocations);
        EXPECT_EQ(threads->width, c.threadsX);
        EXPECT_EQ(threads->height, c.threadsY);
    }
}

TEST(FrameEncoder, ARequiredShapeIsUsedWhereItFitsAndNothingElse) {
    GroupLimits limits = upTo(256);
    limits.required = GridSize{16, 2, 1};
    const auto fitting = FrameEncoder::groupShape(limits, 1280, 720);
    ASSERT_TRUE(fitting);
    EXPECT_EQ(fitting->width, 16u);
    EXPECT_EQ(fitting->height, 2u);
    EXPECT_EQ(FrameEncoder::shapeText(*fitting), "16x2");

    // A required shape has no fallback: 1288 / 16 is 80.5, so no shape is returned.
    EXPECT_FALSE(FrameEncoder::groupShape(limits, 1288, 720)) << "16 does not divide 1288";
    EXPECT_FALSE(FrameEncoder::groupShape(upTo(16), 0, 720));
    limits.maxInvocations = 16;
    EXPECT_FALSE(FrameEncoder::groupShape(limits, 1280, 720)) << "more than the kernel runs";
    limits = upTo(256);
    limits.required = GridSize{2, 2, 2};
    EXPECT_FALSE(FrameEncoder::groupShape(limits, 1280, 720)) << "images are one deep";
}

} // namespace
} // namespace raymeter
