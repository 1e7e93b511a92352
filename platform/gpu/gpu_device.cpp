/*
 * Creates every GPU object from one OpenCL device and its context, turning OpenCL exceptions into
 * ClError, error text or nullptr. The two system-default functions build a DeviceCatalog, take its
 * default index and try to make a context for that device. create() is the only way to get a
 * GpuDevice, because the constructor is private. Kernel source goes through newLibraryWithSource,
 * then a GpuFunction's program and name through newComputePipelineState, which records the
 * work-group limits for dispatch. Queues, buffers and textures are made independently of these.
 */
#include "platform/gpu/gpu_device.hpp"

#include "platform/gpu/cl_error.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/compute_pipeline.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/gpu/gpu_buffer.hpp"
#include "platform/gpu/gpu_function.hpp"
#include "platform/gpu/gpu_library.hpp"
#include "platform/gpu/gpu_texture.hpp"

namespace raymeter {

GpuDevice::GpuDevice(cl::Device device, cl::Context context, DeviceInfo info)
    : device_(std::move(device)), context_(std::move(context)), info_(std::move(info)) {}

// Any ClError from context creation becomes nullptr; systemDefaultProblem() repeats the same steps
// to say why.
std::shared_ptr<GpuDevice> GpuDevice::createSystemDefault() {
    DeviceCatalog catalog;
    auto index = catalog.defaultIndex();
    if (!index) {
        return nullptr;
    }
    try {
        return create(catalog.devices()[*index], catalog.infos()[*index]);
    } catch (const ClError&) {
        return nullptr;
    }
}

std::string GpuDevice::systemDefaultProblem() {
    DeviceCatalog catalog;
    const auto index = catalog.defaultIndex();
    if (!index) {
        return catalog.failureReport();
    }
    // The device is created only to see whether creation fails, and is dropped at once.
    try {
        create(catalog.devices()[*index], catalog.infos()[*index]);
    } catch (const ClError& e) {
        return "the default device " + catalog.infos()[*index].name +
               " cannot be used: " + e.what();
    }
    return {};
}

std::shared_ptr<GpuDevice> GpuDevice::create(const cl::Device& device, DeviceInfo info) {
    try {
        cl::Context context(device);
        // Built with new, not make_shared, because make_shared cannot reach the private
        // constructor.
        return std::shared_ptr<GpuDevice>(
            new GpuDevice(device, std::move(context), std::move(info)));
    } catch (const cl::Error& e) {
        throw ClError(e.what(), e.err());
    }
}

std::shared_ptr<CommandQueue> GpuDevice::newCommandQueue() {
    try {
        // Profiling lets completed work report device timestamps; without an out-of-order flag the
        // queue runs its commands in order.
        cl::CommandQueue queue(context_, device_, CL_QUEUE_PROFILING_ENABLE);
        return std::make_shared<CommandQueue>(context_, std::move(queue));
    } catch (const cl::Error&) {
        return nullptr;
    }
}

std::shared_ptr<GpuBuffer> GpuDevice::newBuffer(std::size_t length) {
    if (length == 0) {
        return nullptr;
    }
    // Plain host memory with no OpenCL object behind it.
    return std::make_shared<GpuBuffer>(length);
}

LibraryResult GpuDevice::newLibraryWithSource(const std::string& source,
                                              const std::string& options) {
    LibraryResult result;
    cl::Program program;
    try {
        program = cl::Program(context_, source);
    } catch (const cl::Error& e) {
        result.error = ClError(e.what(), e.err()).what();
        return result;
    }
    cl_int status = CL_SUCCESS;
    try {
        // A failed build is recorded rather than thrown, so its log can still be read.
        program.build(std::vector<cl::Device>{device_},
                      options.empty() ? nullptr : options.c_str());
    } catch (const cl::BuildError& e) {
        status = e.err();
    } catch (const cl::Error& e) {
        status = e.err();
    }
    std::string log;
    // The log is read on success too, so warnings stay in the library; a failure to read it leaves
    // it empty.
    try {
        log = program.getBuildInfo<CL_PROGRAM_BUILD_LOG>(device_);
    } catch (const cl::Error&) {
    }
    // Trailing newlines, spaces and NULs are cut, so a log made only of these counts as empty
    // below.
    while (!log.empty() && (log.back() == '\n' || log.back() == '\0' || log.back() == ' ')) {
        log.pop_back();
    }
    if (status != CL_SUCCESS) {
        // The build log explains a failure better than the status code, which is used only when
        // there is no log.
        result.error = log.empty() ? ClError("clBuildProgram", status).what() : log;
        return result;
    }
    result.library = std::make_shared<GpuLibrary>(std::move(program), std::move(log));
    return result;
}

PipelineResult GpuDevice::newComputePipelineState(const GpuFunction& function) {
    PipelineResult result;
    try {
        cl::Kernel kernel(function.program(), function.name().c_str());
        GroupLimits limits;
        // The per-kernel limit on work-items in a group, which may be lower than the device's.
        limits.maxInvocations = kernel.getWorkGroupInfo<CL_KERNEL_WORK_GROUP_SIZE>(device_);
        const auto itemSizes = device_.getInfo<CL_DEVICE_MAX_WORK_ITEM_SIZES>();
        // A list with fewer than two entries falls back to 1 for each missing dimension.
        limits.maxWidth = itemSizes.size() > 0 ? itemSizes[0] : 1;
        limits.maxHeight = itemSizes.size() > 1 ? itemSizes[1] : 1;
        const auto required = kernel.getWorkGroupInfo<CL_KERNEL_COMPILE_WORK_GROUP_SIZE>(device_);
        // All zeros means the kernel declares no required work-group size; any other value fixes
        // the shape a dispatch must use.
        if (required[0] != 0 || required[1] != 0 || required[2] != 0) {
            limits.required = GridSize{required[0], required[1], required[2]};
        }
        if (limits.maxInvocations == 0) {
            result.error = "kernel '" + function.name() +
                           "' runs no invocation per work-group on " + info_.name;
            return result;
        }
        result.pipeline =
            std::make_shared<ComputePipeline>(std::move(kernel), function.name(), limits);
    } catch (const cl::Error& e) {
        result.error = ClError(e.what(), e.err()).what();
    }
    return result;
}

std::shared_ptr<GpuTexture> GpuDevice::newTexture(int width, int height, PixelFormat format) {
    // Checked first, because a negative size cast to std::size_t would become a huge value.
    if (width <= 0 || height <= 0) {
        throw ClError("clCreateImage2D", CL_INVALID_IMAGE_SIZE);
    }
    // BGRA8Unorm maps to 8-bit normalized BGRA; every other format becomes RGBA floats.
    const cl::ImageFormat clFormat = format == PixelFormat::BGRA8Unorm
                                         ? cl::ImageFormat(CL_BGRA, CL_UNORM_INT8)
                                         : cl::ImageFormat(CL_RGBA, CL_FLOAT);
    try {
        cl::Image2D image(context_, CL_MEM_WRITE_ONLY, clFormat, std::size_t(width),
                          std::size_t(height));
        return std::make_shared<GpuTexture>(std::move(image), width, height, format);
    } catch (const cl::Error& e) {
        throw ClError(e.what(), e.err());
    }
}

} // namespace raymeter
