#include "host/render/shared_live_renderer.hpp"

#include "kernel/kernel_abi.hpp"
#include "platform/view/render_view.hpp"
#include "tests/host/render/default_device_test.hpp"

#include <QApplication>
#include <QElapsedTimer>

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

// A measurement's frames: drawn back to back in the event loop, not shown, each told to the frame
// observer with its slowest band's kernel time and its ray count, none skipped, none after the
// pause.
TEST_F(SharedLiveRendererDevice, MeasuredFramesRunBackToBackUntilPaused) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "raymeter_render_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    std::vector<std::unique_ptr<OffscreenRenderer>> renderers;
    for (int i = 0; i < 2; ++i) {
        auto built = OffscreenRenderer::build(device_, kTimeKernel);
        ASSERT_TRUE(built.renderer) << built.error;
        renderers.push_back(std::move(built.renderer));
    }
    SharedLiveRenderer renderer(std::move(renderers), &SharedLiveRenderer::Clock::now);
    renderer.warmUp();
    struct Observed {
        FrameTiming timing;
        std::int64_t rays;
    };
    std::vector<Observed> observed;
    renderer.setFrameObserver(
        [&](const FrameTiming& timing, std::int64_t rays, SharedLiveRenderer::Clock::time_point) {
            observed.push_back({timing, rays});
        });
    RenderView view(nullptr, QRect(0, 0, KernelAbi::kFrameWidth, KernelAbi::kFrameHeight));
    renderer.runFrames(view, 60);
    QElapsedTimer waited;
    waited.start();
    while (renderer.committedFrames() < 12 && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    renderer.pauseFrames(view);
    const std::uint64_t frames = renderer.committedFrames();
    ASSERT_GE(frames, 12u);
    QElapsedTimer paused;
    paused.start();
    while (paused.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(renderer.committedFrames(), frames);
    EXPECT_FALSE(renderer.failure());
    ASSERT_EQ(observed.size(), frames);
    for (const Observed& frame : observed) {
        EXPECT_TRUE(frame.timing.ok);
        EXPECT_GT(frame.timing.kernelBusyNs, 0u);
        EXPECT_GE(frame.rays, ThroughputStats::kMinRays);
    }
    EXPECT_EQ(renderer.framesSkipped(view), 0);
    EXPECT_EQ(view.framesPresented(), 0u); // measured frames are not shown
    renderer.setFrameObserver({});
}

} // namespace
} // namespace raymeter
