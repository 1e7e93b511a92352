#include "host/render/kernel_options.hpp"

#include <gtest/gtest.h>

namespace raymeter {
namespace {

TEST(KernelOptions, ShapeFollowsHowTheDeviceRunsWorkItems) {
    struct Case {
        const char* type;
        const char* platform;
        const char* name;
        bool lanes; // expects the GPU shape
        unsigned nativeFloatWidth = 8;
    };
    const Case cases[] = {
        {"CPU", "Portable Computing Language", "pthread-haswell-AMD EPYC", false},
        {"CPU", "Portable Computing Language", "cpu-x86-64-Intel(R) Core(TM) i7", false},
        {"CPU", "Portable Computing Language", "pthread-skylake-avx512", false, 16},
        {"CPU", "Portable Computing Language", "cpu-unknown", false, 0},
        // Mesa's software rasteriser runs work-items in SIMD lanes but reports a CPU.
        {"CPU", "rusticl", "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"CPU", "Clover", "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"CPU", "Rusticl", "some future CPU device", true},
        {"GPU", "AMD Accelerated Parallel Processing", "gfx1030", true},
        {"GPU", "NVIDIA CUDA", "NVIDIA GeForce RTX 3080", true},
        {"GPU", "rusticl", "AMD Radeon RX 6800 (radeonsi, navi21)", true},
        {"GPU", "Intel(R) OpenCL Graphics", "Intel(R) Arc(TM) A770 Graphics", true, 16},
        // Every device that is not a CPU, whatever its vector width: the packets' single busy
        // work-item per group would leave the other lanes idle.
        {"ACCELERATOR", "Some Accelerator", "A1", true},
        {"ACCELERATOR", "Portable Computing Language", "pthread-like accelerator", true, 16},
        {"CUSTOM", "Some Platform", "C1", true},
        {"OTHER", "Some Platform", "O1", true},
        {"", "Portable Computing Language", "pthread-haswell", true},
    };
    for (const Case& c : cases) {
        DeviceInfo info;
        info.type = c.type;
        info.platformName = c.platform;
        info.name = c.name;
        info.nativeFloatWidth = c.nativeFloatWidth;
        SCOPED_TRACE(std::string(c.type) + " / " + c.platform + " / " + c.name);
        EXPECT_EQ(KernelOptions::runsWorkItemsInLanes(info), c.lanes);
        const char* cpuShape =
            c.nativeFloatWidth >= 16 ? KernelOptions::kCpuShape16 : KernelOptions::kCpuShape;
        EXPECT_EQ(KernelOptions::forDevice(info), c.lanes ? KernelOptions::kGpuShape : cpuShape);
    }
}

// Options that would reach a driver with an argument missing (some crash on them) are found
// before; complete ones, attached forms and the shapes pass.
TEST(KernelOptions, AnOptionMissingItsArgumentIsAProblem) {
    const std::pair<const char*, const char*> cases[] = {
        {"-D", "option '-D' needs an argument"},
        {"-I", "option '-I' needs an argument"},
        {"-D A -D", "option '-D' needs an argument"},
        {"  -cl-mad-enable\t-U  ", "option '-U' needs an argument"},
        {"-D -D", "option '-D' needs a macro name, not '-D'"},
        {"-include", "option '-include' needs an argument"},
    };
    for (const auto& [options, problem] : cases) {
        EXPECT_EQ(KernelOptions::problem(options).value_or("accepted"), problem) << options;
    }
    for (const char* fine :
         {"", "   ", "-D A", "-DA -Iinclude", "-D A=1 -I dir -cl-mad-enable", "-cl-std=CL1.2",
          KernelOptions::kGpuShape, KernelOptions::kCpuShape, KernelOptions::kCpuTexelShape}) {
        EXPECT_EQ(KernelOptions::problem(fine), std::nullopt) << fine;
    }
}

} // namespace
} // namespace raymeter
