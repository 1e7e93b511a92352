/*
 * Builds one OpenCL program from the kernel text followed by the test entries, and runs entries
 * over float buffers or renders frames with the kernel's entry k. shared() constructs a single rig
 * per process; the constructor picks the device named by the environment variable or else the
 * system default, and on any failure records why in missing_ or buildError_ and returns early,
 * leaving program_ and queue_ unset. run, frame and frameBgra8 use program_ and queue_, so they
 * need both a device and a build. shapeFrame builds the kernel text alone with extra options and
 * caches each result by options string.
 */
#include "tests/kernel/kernel_rig.hpp"

#include "kernel/kernel_source.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/gpu/gpu_library.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace raymeter::test {

namespace {

// The test entry points, compiled after the kernel text; the path comes from the build.
std::string testEntries() {
    // An open failure yields an empty string, which the constructor reports as an unreadable file;
    // an existing empty file is reported the same way.
    std::ifstream file(RAYMETER_TEST_ENTRIES_CL);
    std::ostringstream text;
    text << file.rdbuf();
    return file ? text.str() : std::string();
}

} // namespace

// A function-local static, so construction happens once, on the first call, and a missing device
// or failed build stays recorded for every later test.
KernelRig& KernelRig::shared() {
    static KernelRig rig;
    return rig;
}

KernelRig::KernelRig() {
    const char* selector = std::getenv(kDeviceVariable);
    // An unset variable and an empty one both fall back to the system default.
    if (selector && *selector) {
        const DeviceCatalog catalog;
        try {
            const std::size_t index = catalog.select(selector);
            device_ = GpuDevice::create(catalog.devices()[index], catalog.infos()[index]);
        } catch (const std::exception& e) {
            // Exceptions from select or create become the missing-device reason, leaving device_
            // null so hasDevice() is false.
            missing_ = std::string(kDeviceVariable) + "='" + selector +
                       "' names no usable device: " + e.what();
            return;
        }
    } else {
        device_ = GpuDevice::createSystemDefault();
        if (!device_) {
            missing_ = "no OpenCL device on this machine";
            return;
        }
    }
    const std::string entries = testEntries();
    if (entries.empty()) {
        buildError_ = std::string("cannot read ") + RAYMETER_TEST_ENTRIES_CL;
        return;
    }
    // The newline keeps the kernel text's last line from running into the entries' first.
    LibraryResult built = device_->newLibraryWithSource(std::string(src) + "\n" + entries);
    if (!built.library) {
        buildError_ = built.error.empty() ? "unknown build failure" : built.error;
        return;
    }
    program_ = built.library->program();
    // Created without properties, so in order: the blocking reads in run() and readFloatImage wait
    // for the kernel enqueued before them on this queue.
    queue_ = cl::CommandQueue(device_->clContext(), device_->clDevice());
}

const std::string& KernelRig::deviceName() const {
    return device_->name();
}

std::string KernelRig::driverVersion() const {
    return device_->clDevice().getInfo<CL_DRIVER_VERSION>();
}

std::vector<float> KernelRig::run(const std::string& entry, const std::vector<float>& in,
                                  std::size_t items, std::size_t outStride) {
    const cl::Context& ctx = device_->clContext();
    std::vector<float> out(items * outStride, -12345.0f);
    // CL_MEM_COPY_HOST_PTR copies in when the buffer is made; OpenCL rejects a zero-size buffer,
    // so in must not be empty.
    cl::Buffer inBuf(ctx, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, in.size() * sizeof(float),
                     const_cast<float*>(in.data()));
    cl::Buffer outBuf(ctx, CL_MEM_WRITE_ONLY, out.size() * sizeof(float));
    // The kernel object is made per call from the entry name, which must exist in program_.
    cl::Kernel kernel(program_, entry.c_str());
    kernel.setArg(0, inBuf);
    kernel.setArg(1, outBuf);
    queue_.enqueueNDRangeKernel(kernel, cl::NullRange, cl::NDRange(items), cl::NullRange);
    queue_.enqueueReadBuffer(outBuf, CL_TRUE, 0, out.size() * sizeof(float), out.data());
    return out;
}

cl::Image2D KernelRig::renderInto(const cl::Program& program, const cl::ImageFormat& format,
                                  int width, int height, float time, long long rays,
                                  std::size_t localSize) {
    const cl::Context& ctx = device_->clContext();
    cl::Image2D image(ctx, CL_MEM_WRITE_ONLY, format, std::size_t(width), std::size_t(height));
    // The host passes the count as a 64-bit integer; the kernel reads its low 32 bits.
    const std::int64_t count = rays;
    cl::Buffer timeBuf(ctx, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof time, &time);
    cl::Buffer raysBuf(ctx, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof count,
                       const_cast<std::int64_t*>(&count));
    cl::Kernel kernel(program, "k");
    kernel.setArg(0, image);
    kernel.setArg(1, timeBuf);
    kernel.setArg(2, raysBuf);
    // 0 leaves the group shape to the runtime; otherwise groups are square, and before OpenCL 2.0
    // width and height must then be multiples of localSize.
    const cl::NDRange local = localSize == 0 ? cl::NullRange : cl::NDRange(localSize, localSize);
    queue_.enqueueNDRangeKernel(kernel, cl::NullRange,
                                cl::NDRange(std::size_t(width), std::size_t(height)), local);
    return image;
}

std::vector<float> KernelRig::readFloatImage(const cl::Image2D& image, int width, int height) {
    std::vector<float> texels(std::size_t(width) * std::size_t(height) * 4);
    queue_.enqueueReadImage(image, CL_TRUE, {0, 0, 0}, {std::size_t(width), std::size_t(height), 1},
                            0, 0, texels.data());
    return texels;
}

std::vector<float> KernelRig::frame(int width, int height, float time, long long rays,
                                    std::size_t localSize) {
    return readFloatImage(renderInto(program_, cl::ImageFormat(CL_RGBA, CL_FLOAT), width, height,
                                     time, rays, localSize),
                          width, height);
}

std::vector<float> KernelRig::shapeFrame(const std::string& options, int width, int height,
                                         float time, long long rays, std::size_t localSize,
                                         std::string* error) {
    // Failed builds are cached too, so an options string that does not build returns the same
    // error at once on later calls.
    auto built = shapes_.find(options);
    if (built == shapes_.end()) {
        built = shapes_.emplace(options, device_->newLibraryWithSource(src, options)).first;
    }
    if (!built->second.library) {
        *error = built->second.error;
        return {};
    }
    return readFloatImage(renderInto(built->second.library->program(),
                                     cl::ImageFormat(CL_RGBA, CL_FLOAT), width, height, time, rays,
                                     localSize),
                          width, height);
}

std::vector<unsigned char> KernelRig::frameBgra8(int width, int height, float time,
                                                 long long rays) {
    cl::Image2D image =
        renderInto(program_, cl::ImageFormat(CL_BGRA, CL_UNORM_INT8), width, height, time, rays, 8);
    // Four bytes per texel, in B, G, R, A order as the image format stores them.
    std::vector<unsigned char> texels(std::size_t(width) * std::size_t(height) * 4);
    queue_.enqueueReadImage(image, CL_TRUE, {0, 0, 0}, {std::size_t(width), std::size_t(height), 1},
                            0, 0, texels.data());
    return texels;
}

} // namespace raymeter::test
