/*
 * Turns kernel source into a compute pipeline in three steps (compile with the options, look up
 * the entry function, make the pipeline), stopping at the first step that fails and recording
 * which stage failed and why. Only a full success gets a pipeline and a duration; the clock spans
 * all three steps.
 */
#include "host/render/kernel_pipeline.hpp"

#include "platform/gpu/gpu_device.hpp"
#include "platform/gpu/gpu_function.hpp"
#include "platform/gpu/gpu_library.hpp"

#include <chrono>

namespace raymeter {

KernelPipeline::Result KernelPipeline::build(GpuDevice& device, const std::string& source,
                                             const std::string& options, const std::string& entry) {
    using Clock = std::chrono::steady_clock;
    Result result;
    const auto start = Clock::now();
    const LibraryResult library = device.newLibraryWithSource(source, options);
    if (!library.library) {
        result.stage = Stage::Compile;
        result.error = library.error;
        return result;
    }
    const std::shared_ptr<GpuFunction> function = library.library->newFunctionWithName(entry);
    // A null function means the compiled library has no function of that name, so the message is
    // built here from the entry name.
    if (!function) {
        result.stage = Stage::Entry;
        result.error = "the kernel source has no entry function '" + entry + "'";
        return result;
    }
    PipelineResult pipeline = device.newComputePipelineState(*function);
    if (!pipeline.pipeline) {
        result.stage = Stage::Pipeline;
        result.error = pipeline.error;
        return result;
    }
    result.pipeline = std::move(pipeline.pipeline);
    // Taken only after the pipeline exists, so on any failure milliseconds stays 0.
    result.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return result;
}

} // namespace raymeter
