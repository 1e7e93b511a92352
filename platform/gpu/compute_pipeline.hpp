#pragma once

#include "platform/gpu/compute_encoder.hpp"
#include "platform/gpu/opencl.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace raymeter {

// What bounds the work-groups a kernel can be dispatched in on its device.
struct GroupLimits {
    std::size_t maxInvocations = 1;   // CL_KERNEL_WORK_GROUP_SIZE (private memory lowers it)
    std::size_t maxWidth = 1;         // CL_DEVICE_MAX_WORK_ITEM_SIZES[0]
    std::size_t maxHeight = 1;        // CL_DEVICE_MAX_WORK_ITEM_SIZES[1]
    std::optional<GridSize> required; // CL_KERNEL_COMPILE_WORK_GROUP_SIZE, when the kernel sets it
};

// A kernel object ready to dispatch. Arguments are bound per dispatch by the encoder.
class ComputePipeline {
  public:
    ComputePipeline(cl::Kernel kernel, std::string name, GroupLimits limits)
        : kernel_(std::move(kernel)), name_(std::move(name)), limits_(limits) {}

    cl::Kernel& kernel() { return kernel_; }
    const std::string& name() const { return name_; }
    std::size_t maxTotalThreadsPerThreadgroup() const { return limits_.maxInvocations; }
    const GroupLimits& groupLimits() const { return limits_; }

  private:
    cl::Kernel kernel_;
    std::string name_;
    GroupLimits limits_;
};

} // namespace raymeter
