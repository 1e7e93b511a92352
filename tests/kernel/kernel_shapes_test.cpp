// Every kernel shape (the build options of KernelOptions, and mixtures of their switches) gives
// the same bits as every other, frame for frame. Unlike the golden hashes this holds on any
// device whose built-ins give the same bits in vector and scalar form.
#include "host/render/kernel_options.hpp"
#include "tests/kernel/kernel_test.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace raymeter::test {
namespace {

// The shapes compared with the one-texel CPU shape (the kernel's defaults): the packet shapes,
// the GPU shape, and mixtures that take each switch on its own.
const char* const kOtherShapes[] = {
    KernelOptions::kCpuShape,
    KernelOptions::kCpuShape16,
    KernelOptions::kGpuShape,
    "-D SAMPLE_BATCH=2 -D PATHS=1 -D VECTOR_TRIG=1 -D SPHERE_WIDTH=1",
    "-D SAMPLE_BATCH=4 -D PATHS=1 -D VECTOR_TRIG=0 -D SPHERE_WIDTH=8",
    "-D SAMPLE_BATCH=1 -D PATHS=2 -D VECTOR_TRIG=1 -D SPHERE_WIDTH=8",
    "", // the kernel's own defaults
};

struct Frame {
    int width;
    int height;
    float time;
    int rays;
};

// Times on both sides of the 60 s wrap; sample counts that leave every remainder modulo 4, 8
// and 16; an image whose sides are not multiples of the work-group's.
std::vector<Frame> frames() {
    std::vector<Frame> list;
    for (const float time : {0.0f, 7.3f, 41.9f, 61.5f}) {
        for (const int rays : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13}) {
            list.push_back({48, 32, time, rays});
        }
    }
    for (const int rays : {1, 3, 6, 13}) {
        list.push_back({37, 23, 29.99f, rays});
    }
    return list;
}

using ShapesTest = KernelTest;

TEST_F(ShapesTest, EveryShapeGivesTheSameBits) {
    for (const Frame& f : frames()) {
        SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height) + " time " +
                     std::to_string(f.time) + " rays " + std::to_string(f.rays));
        // Sizes that are not a multiple of 8 leave the work-group shape to the runtime.
        const std::size_t local = f.width % 8 == 0 && f.height % 8 == 0 ? 8 : 0;
        std::string error;
        const std::vector<float> reference = rig().shapeFrame(
            KernelOptions::kCpuTexelShape, f.width, f.height, f.time, f.rays, local, &error);
        ASSERT_FALSE(reference.empty()) << error;
        for (const char* shape : kOtherShapes) {
            const std::vector<float> other =
                rig().shapeFrame(shape, f.width, f.height, f.time, f.rays, local, &error);
            ASSERT_EQ(other.size(), reference.size()) << shape << ": " << error;
            EXPECT_EQ(std::memcmp(other.data(), reference.data(), other.size() * sizeof(float)), 0)
                << "shape \"" << shape << "\"";
        }
    }
}

TEST_F(ShapesTest, BadSwitchValuesDoNotBuild) {
    for (const char* shape : {"-D SAMPLE_BATCH=3", "-D PATHS=4", "-D VECTOR_TRIG=2",
                              "-D SPHERE_WIDTH=4", "-D PACKET_WIDTH=4"}) {
        std::string error;
        EXPECT_TRUE(rig().shapeFrame(shape, 8, 8, 0.0f, 1, 8, &error).empty()) << shape;
        EXPECT_NE(error.find("must be"), std::string::npos) << shape << ": " << error;
    }
}

// The vector sines and cosines of the CPU shape against the scalar ones, which the GPU shape
// takes: every angle the kernel takes lies in [0, 80) (sample times below 30.1 times rates up
// to 2.6, and fractions of 2 pi and 3 pi), covered densely; the rest of the guarded range
// [-256, 256] sparsely.
TEST_F(ShapesTest, VectorSinesAndCosinesGiveTheScalarBits) {
    std::vector<float> angles;
    const auto sweep = [&angles](float from, float to, std::uint32_t stride) {
        for (std::uint32_t b = bitsOf(from); b <= bitsOf(to); b += stride) {
            float x;
            std::memcpy(&x, &b, sizeof x);
            angles.push_back(x);
            angles.push_back(-x);
        }
    };
    sweep(0.0f, 80.0f, 1021);
    sweep(80.0f, 256.0f, 65521);
    angles.push_back(256.0f);
    angles.resize((angles.size() + 15) / 16 * 16, 1.0f);
    const std::size_t items = angles.size() / 16;
    const std::vector<float> out = rig().run("t_trig", angles, items, 96);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < items && mismatches < 10; ++i) {
        const float* z = &out[i * 96];
        for (int lane = 0; lane < 16; ++lane) {
            const float sinScalar = z[64 + lane];
            const float cosScalar = z[80 + lane];
            for (const float v : {z[lane], z[32 + lane]}) {
                if (bitsOf(v) != bitsOf(sinScalar) && ++mismatches < 10) {
                    ADD_FAILURE() << "sin " << angles[i * 16 + lane] << ": " << v << " vs "
                                  << sinScalar;
                }
            }
            for (const float v : {z[16 + lane], z[48 + lane]}) {
                if (bitsOf(v) != bitsOf(cosScalar) && ++mismatches < 10) {
                    ADD_FAILURE() << "cos " << angles[i * 16 + lane] << ": " << v << " vs "
                                  << cosScalar;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// The packets' 8- and 16-wide pow against the scalar one, over the values a texel's mean takes
// (0 up to the brightest light's weight, densely; larger ones sparsely).
TEST_F(ShapesTest, VectorPowGivesTheScalarBits) {
    std::vector<float> values;
    for (std::uint32_t b = 0; b <= bitsOf(64.0f); b += 509) {
        float x;
        std::memcpy(&x, &b, sizeof x);
        values.push_back(x);
    }
    for (std::uint32_t b = bitsOf(64.0f); b < bitsOf(INFINITY); b += 65521) {
        float x;
        std::memcpy(&x, &b, sizeof x);
        values.push_back(x);
    }
    values.resize((values.size() + 15) / 16 * 16, 1.0f);
    const std::size_t items = values.size() / 16;
    const std::vector<float> out = rig().run("t_pow", values, items, 48);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < items; ++i) {
        const float* z = &out[i * 48];
        for (int lane = 0; lane < 16; ++lane) {
            for (const float v : {z[lane], z[16 + lane]}) {
                if (bitsOf(v) != bitsOf(z[32 + lane]) && ++mismatches < 10) {
                    ADD_FAILURE() << "pow " << values[i * 16 + lane] << ": " << v << " vs "
                                  << z[32 + lane];
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

} // namespace
} // namespace raymeter::test
