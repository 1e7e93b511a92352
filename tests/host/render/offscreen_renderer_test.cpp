/*
 * Builds a probe kernel through OffscreenRenderer::build on the default device and checks the
 * kernel's argument table. Each texel must receive its position, the time and the ray count, which
 * shows coverage, orientation and the arguments together. It also checks that failed builds carry
 * an error text, and that a missing entry function gets an exact message.
 */
#include "host/render/offscreen_renderer.hpp"

#include "platform/gpu/gpu_device.hpp"
#include "tests/host/render/default_device_test.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace raymeter {
namespace {

// Writes what the renderer hands the kernel into each texel: its position, the time and the
// ray count, so that the test sees coverage, orientation and the argument table.
const char* kProbe = R"(
kernel void probe(write_only image2d_t o, constant float* t, constant int* rays) {
    int2 g = (int2)((int)get_global_id(0), (int)get_global_id(1));
    write_imagef(o, g, (float4)((float)g.x, (float)g.y, t[0], (float)rays[0]));
}
)";

using OffscreenRendererDevice = DefaultDeviceTest;

TEST_F(OffscreenRendererDevice, EveryTexelGetsItsPositionTimeAndRayCount) {
    auto built = OffscreenRenderer::build(device_, kProbe, "probe");
    ASSERT_TRUE(built.renderer) << built.error;
    const int width = 13; // no common factor with 8
    const int height = 7;
    // RGBA32Float is four floats, 16 bytes per texel, so the read-back is 13 * 7 * 16 = 1456
    // bytes.
    built.renderer->setTarget(width, height, PixelFormat::RGBA32Float);
    struct Frame {
        float time;
        std::int64_t rays;
        float seenRays; // the low 32 bits as a signed integer
    };
    // The kernel reads the ray count as a 32-bit int, so 2^32 + 5 shows 5, and -3 stays -3.
    for (const Frame& frame : {Frame{2.5f, (std::int64_t(1) << 32) + 5, 5.0f},
                               Frame{-7.25f, -3, -3.0f}, Frame{0.0f, 0, 0.0f}}) {
        built.renderer->render(frame.time, frame.rays);
        const std::vector<std::byte> bytes = built.renderer->readPixels();
        ASSERT_EQ(bytes.size(), std::size_t(width * height * 16));
        std::vector<float> texels(bytes.size() / sizeof(float));
        std::memcpy(texels.data(), bytes.data(), bytes.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Texels are row-major, so for example x = 2, y = 1 starts at float (1 * 13 + 2) *
                // 4 = 60.
                const float* texel = &texels[std::size_t(y * width + x) * 4];
                ASSERT_EQ(texel[0], float(x)) << x << "," << y;
                ASSERT_EQ(texel[1], float(y)) << x << "," << y;
                ASSERT_EQ(texel[2], frame.time) << x << "," << y;
                ASSERT_EQ(texel[3], frame.seenRays) << x << "," << y;
            }
        }
    }
}

TEST_F(OffscreenRendererDevice, BuildFailuresCarryTheCompilerLog) {
    // A syntax error fails the build, and the error holds a non-empty compiler log.
    auto broken = OffscreenRenderer::build(device_, "kernel void k( { }", "k");
    EXPECT_FALSE(broken.renderer);
    EXPECT_FALSE(broken.error.empty());

    // The source builds, but its entry is named probe, so asking for k yields this exact message.
    auto missing = OffscreenRenderer::build(device_, kProbe, "k");
    EXPECT_FALSE(missing.renderer);
    EXPECT_EQ(missing.error, "the kernel source has no entry function 'k'");
}

} // namespace
} // namespace raymeter
