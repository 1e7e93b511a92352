#include "host/render/still_frame_source.hpp"

#include "default_device_test.hpp"
#include "host/render/kernel_options.hpp"
#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace raymeter {
namespace {

// 72 rows are 9 groups of 8: enough for two devices' bands.
constexpr int kWidth = 64;
constexpr int kHeight = 72;
constexpr float kTime = 2.5f;
constexpr std::int64_t kRays = 2;

class StillFrameSourceTest : public DefaultDeviceTest {
  protected:
    std::unique_ptr<OffscreenRenderer> kernelRenderer() {
        auto built = OffscreenRenderer::build(device_, src, KernelAbi::kEntry,
                                              KernelOptions::forDevice(device_->info()));
        EXPECT_TRUE(built.renderer) << built.failure(device_->name()).what();
        return std::move(built.renderer);
    }
};

// Either kind of source gives the frame one renderer gives on its own, bit for bit; only a
// shared one has bands, which cover the image from the top, each with its time.
TEST_F(StillFrameSourceTest, EveryKindGivesTheWholeFramesBits) {
    auto reference = kernelRenderer();
    ASSERT_TRUE(reference);
    reference->setTarget(kWidth, kHeight, PixelFormat::RGBA32Float);
    reference->render(kTime, kRays);
    const std::vector<std::byte> whole = reference->readPixels();

    struct Case {
        const char* name;
        bool shared;
        std::size_t devices;
    };
    for (const Case& c :
         {Case{"one device, whole frames", false, 1}, Case{"one device sharing", true, 1},
          Case{"two renderers sharing", true, 2}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<OffscreenRenderer>> renderers;
        for (std::size_t i = 0; i < c.devices; ++i) {
            renderers.push_back(kernelRenderer());
            ASSERT_TRUE(renderers.back());
        }
        const auto source = c.shared ? StillFrameSource::shared(std::move(renderers), kWidth,
                                                                kHeight, PixelFormat::RGBA32Float)
                                     : StillFrameSource::whole(std::move(renderers.front()), kWidth,
                                                               kHeight, PixelFormat::RGBA32Float);
        EXPECT_EQ(source->sharesFrames(), c.shared);
        ASSERT_EQ(source->devices(), c.devices);
        EXPECT_EQ(source->renderer(0).device().name(), device_->name());

        // Twice: the second frame of a shared source is rendered with the measured split.
        for (int frame = 0; frame < 2; ++frame) {
            const FrameTime time = source->render(kTime, kRays);
            EXPECT_GT(time.wallMs, 0.0);
            EXPECT_GT(time.milliseconds(), 0.0);
            const std::vector<std::byte>& pixels = source->pixels();
            ASSERT_EQ(pixels.size(), whole.size());
            EXPECT_EQ(std::memcmp(pixels.data(), whole.data(), whole.size()), 0);

            const std::vector<StillFrameSource::DeviceShare> shares = source->shares();
            ASSERT_EQ(shares.size(), c.shared ? c.devices : 0u);
            int next = 0;
            for (const StillFrameSource::DeviceShare& share : shares) {
                EXPECT_EQ(share.rows.first, next);
                EXPECT_GT(share.time.wallMs, 0.0);
                next += share.rows.count;
            }
            EXPECT_EQ(next, c.shared ? kHeight : 0);
        }
    }
}

// The one device of whole frames is the only renderer there is.
TEST_F(StillFrameSourceTest, WholeFramesHaveOneRenderer) {
    auto renderer = kernelRenderer();
    ASSERT_TRUE(renderer);
    const auto source =
        StillFrameSource::whole(std::move(renderer), kWidth, kHeight, PixelFormat::BGRA8Unorm);
    EXPECT_THROW(source->renderer(1), std::out_of_range);
}

} // namespace
} // namespace raymeter
