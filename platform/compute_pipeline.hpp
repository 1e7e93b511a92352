#pragma once

#include "opencl.hpp"

#include <cstddef>
#include <string>

namespace raymeter {

// A kernel object ready to dispatch. Arguments are bound per dispatch by the encoder.
class ComputePipeline {
  public:
    ComputePipeline(cl::Kernel kernel, std::string name, std::size_t maxWorkGroupSize)
        : kernel_(std::move(kernel)), name_(std::move(name)), maxWorkGroupSize_(maxWorkGroupSize) {}

    cl::Kernel& kernel() { return kernel_; }
    const std::string& name() const { return name_; }
    std::size_t maxTotalThreadsPerThreadgroup() const { return maxWorkGroupSize_; }

  private:
    cl::Kernel kernel_;
    std::string name_;
    std::size_t maxWorkGroupSize_;
};

} // namespace raymeter
