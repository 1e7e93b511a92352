#pragma once

#include "device_info.hpp"

#include <string>

namespace raymeter {

// The build options that choose the kernel's shape (the "Shapes" switches of
// kernel/raymeter.cl) for a device. Every shape gives the same bits; they differ in how the work
// of a texel is laid out on the device.
class KernelOptions {
  public:
    // For devices that run a work-group's work-items one after another on a CPU core (PoCL):
    // samples set up four at a time with vector sines and cosines, two paths side by side and
    // the scene's sphere equations solved eight wide.
    static constexpr const char* kCpuShape =
        "-D SAMPLE_BATCH=4 -D PATHS=2 -D VECTOR_TRIG=1 -D SPHERE_WIDTH=8";
    // For devices that run work-items side by side in SIMD lanes (GPUs, Mesa's llvmpipe): one
    // sample, one path and one sphere at a time with scalar sines and cosines, which needs a
    // fraction of the registers and code of the CPU shape for the same work per sample.
    static constexpr const char* kGpuShape =
        "-D SAMPLE_BATCH=1 -D PATHS=1 -D VECTOR_TRIG=0 -D SPHERE_WIDTH=1";

    // Whether the device runs work-items side by side in SIMD lanes: GPUs and accelerators,
    // and CPU devices that execute like one, which are told by what they are rather than by
    // their type (Mesa's rusticl platform and its llvmpipe device report CL_DEVICE_TYPE_CPU).
    static bool runsWorkItemsInLanes(const DeviceInfo& device);

    // The options for the device.
    static std::string forDevice(const DeviceInfo& device);
};

} // namespace raymeter
