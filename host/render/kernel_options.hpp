#pragma once

#include "platform/gpu/device_info.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace raymeter {

// The build options that choose the kernel's shape (the "Shapes" switches of
// kernel/raymeter.cl) for a device. Every shape gives the same bits; they differ in how the work
// of a texel is laid out on the device.
class KernelOptions {
  public:
    // For devices that run a work-group's work-items one after another on a CPU core (PoCL):
    // one work-item traces its whole group, PACKET_WIDTH texels side by side in the lanes of
    // the core's vector registers. 8 lanes fill AVX2 registers; devices whose native float
    // vectors are 16 wide (AVX-512) get 16.
    static constexpr const char* kCpuShape = "-D PACKET_WIDTH=8";
    static constexpr const char* kCpuShape16 = "-D PACKET_WIDTH=16";
    // The former CPU shape, one texel per work-item: samples set up four at a time with vector
    // sines and cosines, two paths side by side, the sphere equations solved eight wide. The
    // kernel's defaults; slower on PoCL than the packets, kept for comparison.
    static constexpr const char* kCpuTexelShape =
        "-D SAMPLE_BATCH=4 -D PATHS=2 -D VECTOR_TRIG=1 -D SPHERE_WIDTH=8";
    // For devices that run work-items side by side in SIMD lanes (GPUs, Mesa's llvmpipe): one
    // sample, one path and one sphere at a time with scalar sines and cosines, which needs a
    // fraction of the registers and code of the CPU shape for the same work per sample.
    static constexpr const char* kGpuShape =
        "-D SAMPLE_BATCH=1 -D PATHS=1 -D VECTOR_TRIG=0 -D SPHERE_WIDTH=1";

    // Whether the device may run work-items side by side in SIMD lanes: every device that is
    // not a CPU (GPUs, accelerators, custom devices and any type not known here), and CPU
    // devices that execute like a GPU, which are told by what they are rather than by their
    // type (Mesa's rusticl platform and its llvmpipe device report CL_DEVICE_TYPE_CPU). Only a
    // CPU device outside those gets the packets: on a device that runs a group's work-items in
    // lanes, the packets' one busy work-item per group would trace the whole group alone.
    static bool runsWorkItemsInLanes(const DeviceInfo& device);

    // The options for the device.
    static std::string forDevice(const DeviceInfo& device);

    // What is wrong with build options given from outside, before they reach a driver (some
    // crash on them): an option that takes an argument (-D, -U, -I, -include, -x, ...) and has
    // none, or a -D or -U whose argument is another option. Empty when there is nothing to say.
    static std::optional<std::string> problem(std::string_view options);
};

} // namespace raymeter
