#pragma once

#include "platform/gpu/gpu_device.hpp"
#include "platform/gpu/gpu_library.hpp"
#include "platform/gpu/opencl.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace raymeter::test {

// The embedded kernel source plus the test entry points, built once per test binary on the
// default OpenCL device (or the one the environment variable kDeviceVariable names, as
// `--device` would), with helpers that run an entry point and read its results back.
class KernelRig {
  public:
    static constexpr const char* kDeviceVariable = "RAYMETER_TEST_DEVICE";

    // The rig of this process, built on first use.
    static KernelRig& shared();

    // False when the machine has no OpenCL device at all, or not the one asked for.
    bool hasDevice() const { return device_ != nullptr; }
    // Why there is no device (empty when there is one).
    const std::string& missingDevice() const { return missing_; }
    // Why the program did not build (empty when it did).
    const std::string& buildError() const { return buildError_; }
    const std::string& deviceName() const;
    // CL_DRIVER_VERSION of the device.
    std::string driverVersion() const;

    // Runs test entry `entry(global const float* in, global float* out)` over `items`
    // work-items and returns the items * outStride floats it wrote.
    std::vector<float> run(const std::string& entry, const std::vector<float>& in,
                           std::size_t items, std::size_t outStride);

    // Renders a frame with the entry `k` into a width x height image of the given format
    // (CL_RGBA/CL_FLOAT or CL_BGRA/CL_UNORM_INT8) and returns its texels, rows from the top:
    // 4 floats per texel for a float image, 4 bytes (B, G, R, A) for an 8-bit one.
    // localSize 0 lets the runtime choose the work-group shape; otherwise groups are
    // localSize x localSize.
    std::vector<float> frame(int width, int height, float time, long long rays,
                             std::size_t localSize = 8);
    std::vector<unsigned char> frameBgra8(int width, int height, float time, long long rays);

    // frame() of the kernel alone (without the test entries) built with these build options;
    // each options string is built once. Empty with the reason in *error when it does not
    // build.
    std::vector<float> shapeFrame(const std::string& options, int width, int height, float time,
                                  long long rays, std::size_t localSize, std::string* error);

  private:
    KernelRig();
    cl::Image2D renderInto(const cl::Program& program, const cl::ImageFormat& format, int width,
                           int height, float time, long long rays, std::size_t localSize);
    std::vector<float> readFloatImage(const cl::Image2D& image, int width, int height);

    std::shared_ptr<GpuDevice> device_;
    std::string missing_;
    std::string buildError_;
    cl::Program program_;
    cl::CommandQueue queue_;
    std::map<std::string, LibraryResult> shapes_;
};

} // namespace raymeter::test
