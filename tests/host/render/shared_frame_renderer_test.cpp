#include "host/render/shared_frame_renderer.hpp"

#include "host/render/kernel_options.hpp"
#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {
namespace {

// Small frames keep the tests quick on a CPU device; 72 rows are 9 groups of 8 (or 18 of 4).
constexpr int kWidth = 128;
constexpr int kHeight = 72;
constexpr float kTime = 7.3f;
constexpr std::int64_t kRays = 2;

// A device of the machine, or nullopt when there is none that fits.
std::shared_ptr<GpuDevice> deviceWhere(bool (*fits)(const DeviceInfo&)) {
    const DeviceCatalog catalog;
    for (std::size_t i = 0; i < catalog.infos().size(); ++i) {
        if (fits(catalog.infos()[i])) {
            return GpuDevice::create(catalog.devices()[i], catalog.infos()[i]);
        }
    }
    return nullptr;
}

std::unique_ptr<OffscreenRenderer> kernelRenderer(const std::shared_ptr<GpuDevice>& device) {
    auto built = OffscreenRenderer::build(device, src, KernelAbi::kEntry,
                                          KernelOptions::forDevice(device->info()));
    EXPECT_TRUE(built.renderer) << built.failure(device->name()).what();
    return std::move(built.renderer);
}

// One device's whole frame, as `render` makes it.
std::vector<float> wholeFrame(OffscreenRenderer& renderer) {
    renderer.setTarget(kWidth, kHeight, PixelFormat::RGBA32Float);
    renderer.render(kTime, kRays);
    const std::vector<std::byte> bytes = renderer.readPixels();
    std::vector<float> texels(bytes.size() / sizeof(float));
    std::memcpy(texels.data(), bytes.data(), bytes.size());
    return texels;
}

std::vector<float> floats(const std::vector<std::byte>& bytes) {
    std::vector<float> texels(bytes.size() / sizeof(float));
    std::memcpy(texels.data(), bytes.data(), bytes.size());
    return texels;
}

// The first texel where two frames' bits differ, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b,
                     std::size_t firstRow = 0, std::size_t rows = kHeight) {
    const std::size_t rowFloats = std::size_t(kWidth) * 4;
    for (std::size_t i = firstRow * rowFloats; i < (firstRow + rows) * rowFloats; ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            return long(i / 4);
        }
    }
    return -1;
}

// The fraction of texels whose three colours are within 1e-3 of the reference's.
double fractionWithin(const std::vector<float>& frame, const std::vector<float>& reference) {
    std::size_t close = 0;
    for (std::size_t t = 0; t < reference.size() / 4; ++t) {
        bool within = true;
        for (std::size_t c = 0; c < 3; ++c) {
            within = within && std::fabs(frame[t * 4 + c] - reference[t * 4 + c]) <= 1e-3f;
        }
        close += within ? 1 : 0;
    }
    return double(close) / double(reference.size() / 4);
}

// The machine's default device three times over: every split of the frame gives the bits of the
// whole frame, whatever bands the split hands out.
TEST(SharedFrameRenderer, BandsOnOneDeviceGiveTheWholeFramesBits) {
    const DeviceCatalog catalog;
    if (catalog.empty()) {
        GTEST_SKIP() << "no OpenCL device";
    }
    const std::size_t index = *catalog.defaultIndex();
    const auto device = GpuDevice::create(catalog.devices()[index], catalog.infos()[index]);
    std::vector<std::unique_ptr<OffscreenRenderer>> renderers;
    for (int i = 0; i < 3; ++i) {
        renderers.push_back(kernelRenderer(device));
        ASSERT_TRUE(renderers.back());
    }
    const std::vector<float> whole = wholeFrame(*renderers.front());
    const int groupHeight = int(renderers.front()->threadsPerGroup().height);

    SharedFrameRenderer shared(std::move(renderers), kWidth, kHeight, PixelFormat::RGBA32Float);
    ASSERT_EQ(shared.pixels().size(), whole.size() * sizeof(float));
    const int rest = kHeight - 2 * groupHeight;
    for (const std::vector<int>& rows :
         std::vector<std::vector<int>>{{}, // the split's own first, even bands
                                       {groupHeight, groupHeight, rest},
                                       {rest, groupHeight, groupHeight},
                                       {groupHeight, rest, groupHeight}}) {
        if (!rows.empty()) {
            shared.split().setRows(rows);
        }
        const std::vector<SharedFrameRenderer::DeviceShare>& shares = shared.render(kTime, kRays);
        ASSERT_EQ(shares.size(), 3u);
        int next = 0;
        for (const SharedFrameRenderer::DeviceShare& share : shares) {
            EXPECT_EQ(share.rows.first, next);
            EXPECT_GT(share.time.wallMs, 0.0);
            next += share.rows.count;
        }
        EXPECT_EQ(next, kHeight);
        EXPECT_EQ(firstDifference(floats(shared.pixels()), whole), -1)
            << "bands of " << shares[0].rows.count << ", " << shares[1].rows.count << ", "
            << shares[2].rows.count << " rows";
    }
    // The balancer's own bands after measuring, however it moved them.
    shared.render(kTime, kRays);
    EXPECT_EQ(firstDifference(floats(shared.pixels()), whole), -1);
}

// PoCL and rusticl's llvmpipe on one frame: each band carries its device's own bits, and the
// frame is as close to PoCL's as llvmpipe's alone. Runs with RUSTICL_ENABLE=swrast (the test's
// environment); skips where either is missing.
TEST(SharedFrameAcrossImplementations, PoclAndLlvmpipeFrameIsAsCloseAsLlvmpipesOwn) {
    const auto pocl = deviceWhere([](const DeviceInfo& info) {
        return info.platformName.find("Portable Computing Language") != std::string::npos;
    });
    const auto llvmpipe = deviceWhere(
        [](const DeviceInfo& info) { return info.name.find("llvmpipe") != std::string::npos; });
    if (!pocl || !llvmpipe) {
        GTEST_SKIP()
            << "needs PoCL and rusticl's llvmpipe (mesa-opencl-icd, RUSTICL_ENABLE=swrast)";
    }
    std::vector<std::unique_ptr<OffscreenRenderer>> renderers;
    renderers.push_back(kernelRenderer(pocl));
    renderers.push_back(kernelRenderer(llvmpipe));
    ASSERT_TRUE(renderers[0] && renderers[1]);
    const std::vector<float> poclFrame = wholeFrame(*renderers[0]);
    const std::vector<float> llvmpipeFrame = wholeFrame(*renderers[1]);
    const double llvmpipeClose = fractionWithin(llvmpipeFrame, poclFrame);
    EXPECT_GE(llvmpipeClose, 0.999) << "llvmpipe alone";

    SharedFrameRenderer shared(std::move(renderers), kWidth, kHeight, PixelFormat::RGBA32Float);
    for (int frame = 0; frame < 3; ++frame) { // the even split, then the balanced ones
        SCOPED_TRACE(frame);
        const std::vector<SharedFrameRenderer::DeviceShare> shares = shared.render(kTime, kRays);
        const std::vector<float> texels = floats(shared.pixels());
        EXPECT_EQ(firstDifference(texels, poclFrame, 0, std::size_t(shares[0].rows.count)), -1);
        EXPECT_EQ(firstDifference(texels, llvmpipeFrame, std::size_t(shares[1].rows.first),
                                  std::size_t(shares[1].rows.count)),
                  -1);
        EXPECT_GE(fractionWithin(texels, poclFrame), 0.999);
        for (const SharedFrameRenderer::DeviceShare& share : shares) {
            EXPECT_GT(share.time.wallMs, 0.0);
        }
    }
}

} // namespace
} // namespace raymeter
