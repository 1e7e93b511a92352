// Every kernel shape (the build options of KernelOptions, and mixtures of their switches) gives
// the same bits as every other, frame for frame. Unlike the golden hashes this holds on any
// device that rounds each operation as written (the kernel's sine, cosine and power are its own,
// the same at every width: kernel_math_test).
#include "host/render/kernel_options.hpp"
#include "tests/kernel/kernel_test.hpp"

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

} // namespace
} // namespace raymeter::test
