#include "frame_encoder.hpp"

#include <gtest/gtest.h>

namespace raymeter {
namespace {

TEST(FrameEncoder, GroupsCoverExactlyTheImage) {
    struct Case {
        int width, height;
        std::size_t maxGroup;
        std::size_t threadsX, threadsY;
    };
    const Case cases[] = {
        {1280, 720, 256, 8, 8},    {64, 36, 256, 8, 6},    {13, 7, 256, 1, 7},
        {1, 1, 256, 1, 1},         {1279, 719, 256, 1, 1}, {30, 45, 256, 6, 5},
        {16384, 16384, 256, 8, 8}, {24, 24, 16, 8, 2}, // a device with small work-groups
    };
    for (const Case& c : cases) {
        const GridSize threads = FrameEncoder::groupShape(c.width, c.height, c.maxGroup);
        const GridSize groups{std::size_t(c.width) / threads.width,
                              std::size_t(c.height) / threads.height, 1};
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(groups.width * threads.width, std::size_t(c.width));
        EXPECT_EQ(groups.height * threads.height, std::size_t(c.height));
        EXPECT_EQ(groups.depth * threads.depth, 1u);
        EXPECT_LE(threads.width * threads.height, c.maxGroup);
        EXPECT_EQ(threads.width, c.threadsX);
        EXPECT_EQ(threads.height, c.threadsY);
    }
}

} // namespace
} // namespace raymeter
