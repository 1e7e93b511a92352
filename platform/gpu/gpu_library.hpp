#pragma once

#include "platform/gpu/opencl.hpp"

#include <memory>
#include <string>

namespace raymeter {

class GpuFunction;

// A built OpenCL program and the compiler's log.
class GpuLibrary {
  public:
    GpuLibrary(cl::Program program, std::string buildLog);

    // The entry function with that name, or nullptr when the program has none.
    std::shared_ptr<GpuFunction> newFunctionWithName(const std::string& name) const;

    const cl::Program& program() const { return program_; }
    const std::string& buildLog() const { return buildLog_; }

  private:
    cl::Program program_;
    std::string buildLog_;
};

} // namespace raymeter
