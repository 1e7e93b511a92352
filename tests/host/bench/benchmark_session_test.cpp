// A benchmark session over a frame source of several devices sharing every frame: two contexts
// of the machine's default device. Under the test driver (ctest:
// bench_session_failing_shared_frame) its dispatches fail after a few frames.
#include "host/bench/benchmark_session.hpp"

#include "host/render/offscreen_renderer.hpp"
#include "host/render/shared_live_renderer.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/view/render_view.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {
namespace {

// Writes (x mod 256, y mod 256, rays mod 256) into every texel.
constexpr const char* kPatternKernel = R"(
__kernel void k(write_only image2d_t o, constant float* t, constant long* rays) {
    int2 g = (int2)(get_global_id(0), get_global_id(1));
    write_imagef(o, g, (float4)((float)(g.x & 255) / 255.0f, (float)(g.y & 255) / 255.0f,
                                (float)(rays[0] & 255) / 255.0f, 1.0f));
}
)";

class SharedSession : public testing::Test {
  protected:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_.emplace(argc_, argv_);
        DeviceCatalog catalog;
        if (catalog.empty()) {
            GTEST_SKIP() << "no OpenCL device";
        }
        const std::size_t index = *catalog.defaultIndex();
        // Two contexts of the one device, under names of their own.
        std::vector<std::unique_ptr<OffscreenRenderer>> renderers;
        for (const char* name : {"First CL", "Second CL"}) {
            DeviceInfo info = catalog.infos()[index];
            info.name = name;
            auto built = OffscreenRenderer::build(GpuDevice::create(catalog.devices()[index], info),
                                                  kPatternKernel);
            ASSERT_TRUE(built.renderer) << built.error;
            renderers.push_back(std::move(built.renderer));
        }
        source_ = std::make_unique<SharedLiveRenderer>(std::move(renderers),
                                                       &SharedLiveRenderer::Clock::now);
        source_->warmUp();
    }

    // Runs a session of `seconds` to its end (a minute at most).
    void measure(double seconds) {
        source_->restart();
        RenderView view(nullptr, QRect(0, 0, KernelAbi::kFrameWidth, KernelAbi::kFrameHeight));
        session_ = std::make_unique<BenchmarkSession>(*source_, view, seconds);
        QEventLoop loop;
        QObject::connect(session_.get(), &BenchmarkSession::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(session_->isFinished());
        EXPECT_EQ(view.framesPresented(), 0u); // measured frames are not shown
    }

    int argc_ = 1;
    char name_[24] = "raymeter_bench_tests";
    char* argv_[2] = {name_, nullptr};
    std::optional<QApplication> app_;
    std::unique_ptr<SharedLiveRenderer> source_;
    std::unique_ptr<BenchmarkSession> session_;
};

// Frames drawn back to back are scored as one device's are: every frame counted, none skipped,
// each with the devices' kernel time, the energy looked for on every device.
TEST_F(SharedSession, MeasuresFramesBackToBackAsOneDevicesRunIs) {
    if (std::getenv("RAYMETER_TEST_DRIVER_FAIL_AFTER") != nullptr) {
        GTEST_SKIP() << "not under the failing test driver";
    }
    measure(1.5);
    const BenchReport::Summary& summary = session_->summary();
    EXPECT_FALSE(summary.interrupted);
    EXPECT_FALSE(session_->failure());
    EXPECT_GE(summary.elapsedSeconds, 1.5);
    EXPECT_GT(summary.framesCommitted, 0);
    EXPECT_EQ(summary.framesCommitted, std::int64_t(source_->committedFrames()));
    EXPECT_EQ(summary.framesSkipped, 0);
    EXPECT_EQ(summary.deviceFrames, summary.framesCommitted);
    EXPECT_GT(summary.deviceKernelSeconds, 0.0);
    ASSERT_TRUE(summary.energy.source); // read, or why not, naming the devices
    if (!summary.energy.source->unavailable.empty()) {
        EXPECT_NE(summary.energy.source->unavailable.find("First CL"), std::string::npos)
            << summary.energy.source->unavailable;
    }
}

// A band that fails ends the run at once, marked interrupted, with the message naming the device.
TEST_F(SharedSession, AFailingBandEndsTheRunNamingTheDevice) {
    if (std::getenv("RAYMETER_TEST_DRIVER_FAIL_AFTER") == nullptr) {
        GTEST_SKIP() << "runs under the test driver (ctest: bench_session_failing_shared_frame)";
    }
    measure(120.0);
    EXPECT_TRUE(session_->summary().interrupted);
    EXPECT_LT(session_->summary().elapsedSeconds, 60.0);
    ASSERT_TRUE(session_->failure());
    EXPECT_EQ(*session_->failure(),
              "First CL: clEnqueueNDRangeKernel failed: CL_OUT_OF_RESOURCES (-5)");
    EXPECT_EQ(source_->failure(), session_->failure());
}

} // namespace
} // namespace raymeter
