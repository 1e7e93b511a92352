#include "host/render/shared_live_renderer.hpp"

#include "kernel/kernel_abi.hpp"
#include "tests/host/render/default_device_test.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace raymeter {
namespace {

// Writes the frame's time and ray count into every texel: a frame tells what it was rendered
// with.
constexpr const char* kTimeKernel = R"(
kernel void k(write_only image2d_t o, constant float* t, constant long* rays) {
    const int2 at = (int2)((int)get_global_id(0), (int)get_global_id(1));
    write_imagef(o, at, (float4)(t[0], (float)rays[0] / 255.0f, 0.0f, 1.0f));
}
)";

using SharedLiveRendererDevice = DefaultDeviceTest;

// Two renderers on the default device share each frame. A clock that moves 10 ms a reading
// makes every frame "fast": the ray count rises at each statistics update, and every frame is
// drawn at the time the clock gave it.
TEST_F(SharedLiveRendererDevice, CountsTheFramesAndEachDevicesWork) {
    std::vector<std::unique_ptr<OffscreenRenderer>> renderers;
    for (int i = 0; i < 2; ++i) {
        auto built = OffscreenRenderer::build(device_, kTimeKernel);
        ASSERT_TRUE(built.renderer) << built.error;
        renderers.push_back(std::move(built.renderer));
    }
    SharedLiveRenderer::Clock::time_point clock{};
    SharedLiveRenderer renderer(std::move(renderers), [&clock] {
        clock += std::chrono::milliseconds(10);
        return clock;
    });
    EXPECT_TRUE(renderer.image().isNull());
    renderer.warmUp();
    int updates = 0;
    QObject::connect(&renderer, &SharedLiveRenderer::statisticsUpdated, [&] { ++updates; });

    double samples = 0.0;
    for (int frame = 0; frame < 20; ++frame) {
        samples += double(KernelAbi::kFrameWidth) * KernelAbi::kFrameHeight * renderer.rays();
        renderer.drawFrame();
    }
    EXPECT_EQ(renderer.committedFrames(), 20u);
    EXPECT_EQ(updates, 2);
    EXPECT_GT(renderer.rays(), ThroughputStats::kMinRays);

    // Every sample traced is one device's: the bands cover the frame.
    double counted = 0.0;
    int rows = 0;
    for (const auto& work : renderer.work()) {
        counted += work.samples;
        rows += work.lastRows.count;
        EXPECT_GT(work.busySeconds, 0.0);
    }
    EXPECT_EQ(counted, samples);
    EXPECT_EQ(rows, KernelAbi::kFrameHeight);

    // The image is the last frame, whole: the same texel in both devices' bands.
    const QImage image = renderer.image();
    ASSERT_EQ(image.size(), QSize(KernelAbi::kFrameWidth, KernelAbi::kFrameHeight));
    EXPECT_EQ(image.pixel(0, 0),
              image.pixel(KernelAbi::kFrameWidth - 1, KernelAbi::kFrameHeight - 1));

    renderer.restart();
    EXPECT_EQ(renderer.committedFrames(), 0u);
    EXPECT_EQ(renderer.rays(), ThroughputStats::kMinRays);
    EXPECT_EQ(renderer.work()[0].samples, 0.0);
}

} // namespace
} // namespace raymeter
