/*
 * Shared fixtures for the window tests: OpenCL sources that each stop controller set-up at a
 * different point, a stepping clock whose n-th reading is 1000 + n seconds, and inject, which
 * bundles a device provider, a kernel source, captured output lines and that clock into controller
 * dependencies. sharedDevice creates the system's default device once and hands the same one to
 * every test.
 */
#include "tests/host/window/window_test_support.hpp"

#include "platform/gpu/gpu_device.hpp"

namespace raymeter::test {

// Takes the three arguments the controller binds, and colours each pixel from its coordinates and
// rays[0], so it compiles and builds a pipeline.
const char* const kPatternKernel = R"(
__kernel void k(write_only image2d_t o, constant float* t, constant int* rays) {
    int2 g = (int2)(get_global_id(0), get_global_id(1));
    write_imagef(o, g, (float4)((float)(g.x & 255) / 255.0f, (float)(g.y & 255) / 255.0f,
                                (float)(rays[0] & 255) / 255.0f, 1.0f));
}
)";

const char* const kSlowKernel = R"(
__kernel void k(write_only image2d_t o, constant float* t, constant int* rays) {
    int2 g = (int2)(get_global_id(0), get_global_id(1));
    float v = t[0] + (float)g.x;
    for (int i = 0; i < 200; ++i) {
        v = v * 0.999f + (float)i;
    }
    write_imagef(o, g, (float4)(v, 0.0f, 0.0f, 1.0f));
}
)";

// Compiles, but has no kernel named k, so set-up stops with no pipeline.
const char* const kNoEntryKernel = R"(
__kernel void other(write_only image2d_t o) {
    write_imagef(o, (int2)(0, 0), (float4)(1.0f));
}
)";

// Compiles and defines k, but its required work-group size makes pipeline creation fail, as in the
// PipelineFailure row.
const char* const kNoGroupShapeKernel = R"(
__kernel __attribute__((reqd_work_group_size(7, 7, 1)))
void k(write_only image2d_t o, constant float* t, constant int* rays) {
    write_imagef(o, (int2)(get_global_id(0), get_global_id(1)), (float4)(t[0]));
}
)";

const char* const kBrokenKernel = "__kernel void k( { this is not OpenCL C }\n";

ViewController::Clock::time_point SteppingClock::at(std::int64_t reading) const {
    // Reading 2, for example, is 1002 seconds.
    return ViewController::Clock::time_point(std::chrono::seconds(1000 + reading));
}

ViewController::Now SteppingClock::function() const {
    // Copies of the clock share one reading counter; it is incremented before use, so the first
    // call yields reading 1.
    return [self = *this]() { return self.at(++*self.readings); };
}

Injected inject(ViewController::DeviceProvider device, std::string kernelSource) {
    Injected injected;
    injected.dependencies.deviceProvider = std::move(device);
    injected.dependencies.kernelSource = std::move(kernelSource);
    injected.dependencies.standardOutput = [lines = injected.lines](const std::string& line) {
        lines->push_back(line);
    };
    injected.dependencies.now = injected.clock.function();
    return injected;
}

std::shared_ptr<GpuDevice> sharedDevice() {
    // The local static is created on the first call only and stays null on a machine with no
    // device, which the tests check before they skip.
    static const std::shared_ptr<GpuDevice> device = GpuDevice::createSystemDefault();
    return device;
}

} // namespace raymeter::test
