#pragma once

#include "platform/gpu/compute_encoder.hpp"
#include "platform/gpu/device_info.hpp"
#include "platform/gpu/gpu_texture.hpp"
#include "platform/gpu/opencl.hpp"

#include <cstddef>
#include <memory>
#include <string>

namespace raymeter {

class CommandQueue;
class ComputePipeline;
class GpuBuffer;
class GpuFunction;
class GpuLibrary;

// A compiled program, or why it did not compile.
struct LibraryResult {
    std::shared_ptr<GpuLibrary> library; // absent on failure
    std::string error;                   // the compiler's error text (build log) on failure
};

// A kernel ready to dispatch, or why it could not be made.
struct PipelineResult {
    std::shared_ptr<ComputePipeline> pipeline; // absent on failure
    std::string error;
};

// One OpenCL device with its context: the factory for every other GPU object.
class GpuDevice : public std::enable_shared_from_this<GpuDevice> {
  public:
    // The machine's default device (the first GPU, else the first device of any type), or
    // nullptr when the machine has no usable OpenCL device.
    static std::shared_ptr<GpuDevice> createSystemDefault();
    // Why createSystemDefault() finds no usable device: the failing platforms with their
    // errors, or the default device's own error. Empty when no platform is installed.
    static std::string systemDefaultProblem();
    // The given device. Throws ClError when no context can be created for it.
    static std::shared_ptr<GpuDevice> create(const cl::Device& device, DeviceInfo info);

    const std::string& name() const { return info_.name; }
    const DeviceInfo& info() const { return info_; }
    const cl::Device& clDevice() const { return device_; }
    const cl::Context& clContext() const { return context_; }

    // An in-order queue with profiling enabled, or nullptr when the device gives none.
    std::shared_ptr<CommandQueue> newCommandQueue();
    // Host-writable parameter memory of the given length, or nullptr (also for length 0).
    std::shared_ptr<GpuBuffer> newBuffer(std::size_t length);
    // Compiles OpenCL C source. On success the library keeps the build log too.
    LibraryResult newLibraryWithSource(const std::string& source, const std::string& options = {});
    // A kernel object for the function with the limits of the work-groups it can run in
    // (FrameEncoder::groupShape picks a shape from them).
    PipelineResult newComputePipelineState(const GpuFunction& function);
    // A 2D image the kernel can write and the host can read back. Throws ClError.
    std::shared_ptr<GpuTexture> newTexture(int width, int height, PixelFormat format);

  private:
    GpuDevice(cl::Device device, cl::Context context, DeviceInfo info);

    cl::Device device_;
    cl::Context context_;
    DeviceInfo info_;
};

} // namespace raymeter
