// A test driver: an OpenCL layer that the ICD loader (ocl-icd) puts in front of the real drivers
// when OPENCL_LAYERS names this library. Every call goes through it to the real driver (PoCL in
// the tests); environment variables, read once as the loader loads the layer, change what the
// devices report and make dispatches fail or never end:
//
//   RAYMETER_TEST_DRIVER_NAME=TEXT     every device's CL_DEVICE_NAME
//   RAYMETER_TEST_DRIVER_VENDOR=TEXT   every device's CL_DEVICE_VENDOR
//   RAYMETER_TEST_DRIVER_TYPE=T        every device's CL_DEVICE_TYPE: cpu, gpu or accelerator
//   RAYMETER_TEST_DRIVER_FAIL_AFTER=N  after N dispatches (clEnqueueNDRangeKernel calls that
//                                      succeeded), every further one returns the error code
//   RAYMETER_TEST_DRIVER_FAIL_CODE=C   that code (a negative number; default CL_OUT_OF_RESOURCES)
//   RAYMETER_TEST_DRIVER_STALL_AFTER=N after N dispatches, every further one is enqueued behind an
//                                      event that never completes: the kernel never ends, as a
//                                      wedged device's
//
// The count is the process's, over every queue and device.
#include <CL/cl_layer.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

struct Settings {
    std::optional<std::string> name;
    std::optional<std::string> vendor;
    std::optional<cl_device_type> type;
    std::optional<long long> failAfter;
    cl_int failCode = CL_OUT_OF_RESOURCES;
    std::optional<long long> stallAfter;
};

Settings gSettings;
cl_icd_dispatch gTarget;
cl_icd_dispatch gLayer;
std::atomic<long long> gDispatches{0};

std::optional<std::string> text(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<long long> number(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(value, &end, 10);
    if (errno != 0 || *end != '\0') {
        return std::nullopt;
    }
    return n;
}

std::optional<cl_device_type> deviceType(const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    if (*name == "cpu") {
        return CL_DEVICE_TYPE_CPU;
    }
    if (*name == "gpu") {
        return CL_DEVICE_TYPE_GPU;
    }
    if (*name == "accelerator") {
        return CL_DEVICE_TYPE_ACCELERATOR;
    }
    return std::nullopt;
}

// Answers an info query with `size` bytes at `value`, as the drivers do.
cl_int answer(const void* value, std::size_t size, std::size_t capacity, void* out,
              std::size_t* sizeOut) {
    if (out != nullptr) {
        if (capacity < size) {
            return CL_INVALID_VALUE;
        }
        std::memcpy(out, value, size);
    }
    if (sizeOut != nullptr) {
        *sizeOut = size;
    }
    return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL getDeviceInfo(cl_device_id device, cl_device_info what,
                                              std::size_t capacity, void* out,
                                              std::size_t* sizeOut) {
    const std::optional<std::string>& replaced = what == CL_DEVICE_NAME     ? gSettings.name
                                                 : what == CL_DEVICE_VENDOR ? gSettings.vendor
                                                                            : std::nullopt;
    if (replaced || (what == CL_DEVICE_TYPE && gSettings.type)) {
        // The device must still be one the driver knows.
        const cl_int known = gTarget.clGetDeviceInfo(device, CL_DEVICE_TYPE, 0, nullptr, nullptr);
        if (known != CL_SUCCESS) {
            return known;
        }
        if (replaced) {
            return answer(replaced->c_str(), replaced->size() + 1, capacity, out, sizeOut);
        }
        return answer(&*gSettings.type, sizeof(cl_device_type), capacity, out, sizeOut);
    }
    return gTarget.clGetDeviceInfo(device, what, capacity, out, sizeOut);
}

CL_API_ENTRY cl_int CL_API_CALL enqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel,
                                                     cl_uint dimensions, const std::size_t* offset,
                                                     const std::size_t* global,
                                                     const std::size_t* local, cl_uint waitCount,
                                                     const cl_event* waitList, cl_event* event) {
    const long long done = gDispatches.load();
    if (gSettings.failAfter && done >= *gSettings.failAfter) {
        return gSettings.failCode;
    }
    if (gSettings.stallAfter && done >= *gSettings.stallAfter) {
        cl_context context = nullptr;
        cl_int status = gTarget.clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof context,
                                                      &context, nullptr);
        if (status != CL_SUCCESS) {
            return status;
        }
        // Never set: the kernel, and everything after it on the queue, waits for ever.
        cl_event never = gTarget.clCreateUserEvent(context, &status);
        if (status != CL_SUCCESS) {
            return status;
        }
        std::basic_string<cl_event> waits(waitList, waitList + waitCount);
        waits.push_back(never);
        status = gTarget.clEnqueueNDRangeKernel(queue, kernel, dimensions, offset, global, local,
                                                cl_uint(waits.size()), waits.data(), event);
        if (status == CL_SUCCESS) {
            ++gDispatches;
        }
        return status;
    }
    const cl_int status = gTarget.clEnqueueNDRangeKernel(queue, kernel, dimensions, offset, global,
                                                         local, waitCount, waitList, event);
    if (status == CL_SUCCESS) {
        ++gDispatches;
    }
    return status;
}

} // namespace

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clGetLayerInfo(cl_layer_info what, std::size_t capacity, void* out,
                                               std::size_t* sizeOut) {
    if (what != CL_LAYER_API_VERSION) {
        return CL_INVALID_VALUE;
    }
    const cl_layer_api_version version = CL_LAYER_API_VERSION_100;
    return answer(&version, sizeof version, capacity, out, sizeOut);
}

CL_API_ENTRY cl_int CL_API_CALL clInitLayer(cl_uint entries, const cl_icd_dispatch* target,
                                            cl_uint* entriesOut, const cl_icd_dispatch** layerOut) {
    constexpr cl_uint kEntries = sizeof(cl_icd_dispatch) / sizeof(void*);
    if (target == nullptr || entriesOut == nullptr || layerOut == nullptr) {
        return CL_INVALID_VALUE;
    }
    // A loader with a shorter table: what it lacks stays empty.
    std::memset(&gTarget, 0, sizeof gTarget);
    std::memcpy(&gTarget, target, (entries < kEntries ? entries : kEntries) * sizeof(void*));
    gLayer = gTarget;

    gSettings.name = text("RAYMETER_TEST_DRIVER_NAME");
    gSettings.vendor = text("RAYMETER_TEST_DRIVER_VENDOR");
    gSettings.type = deviceType(text("RAYMETER_TEST_DRIVER_TYPE"));
    gSettings.failAfter = number("RAYMETER_TEST_DRIVER_FAIL_AFTER");
    if (const auto code = number("RAYMETER_TEST_DRIVER_FAIL_CODE"); code && *code < 0) {
        gSettings.failCode = cl_int(*code);
    }
    gSettings.stallAfter = number("RAYMETER_TEST_DRIVER_STALL_AFTER");

    gLayer.clGetDeviceInfo = &getDeviceInfo;
    gLayer.clEnqueueNDRangeKernel = &enqueueNDRangeKernel;
    *entriesOut = kEntries;
    *layerOut = &gLayer;
    return CL_SUCCESS;
}

} // extern "C"
