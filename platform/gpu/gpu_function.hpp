#pragma once

#include "platform/gpu/opencl.hpp"

#include <string>

namespace raymeter {

// A named kernel entry of a built program.
class GpuFunction {
  public:
    GpuFunction(cl::Program program, std::string name)
        : program_(std::move(program)), name_(std::move(name)) {}

    const cl::Program& program() const { return program_; }
    const std::string& name() const { return name_; }

  private:
    cl::Program program_;
    std::string name_;
};

} // namespace raymeter
