#pragma once

#include "kernel/kernel_abi.hpp"

#include <memory>
#include <string>

namespace raymeter {

class ComputePipeline;
class GpuDevice;

// The one way a kernel becomes a pipeline, for the live and the offscreen renderer: the source
// is compiled with the given options for the device, its entry function taken and a compute
// pipeline made of it, timed from the compile's start to the pipeline.
class KernelPipeline {
  public:
    // Where a build stopped.
    enum class Stage { Built, Compile, Entry, Pipeline };

    struct Result {
        std::shared_ptr<ComputePipeline> pipeline; // absent on failure
        Stage stage = Stage::Built;                // where it failed, Built on success
        std::string error;                         // the compiler's log, or the reason, on failure
        double milliseconds = 0.0;                 // compile, entry and pipeline (success only)
    };

    static Result build(GpuDevice& device, const std::string& source, const std::string& options,
                        const std::string& entry = KernelAbi::kEntry);
};

} // namespace raymeter
