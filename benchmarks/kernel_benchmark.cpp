// Samples per second of the path-tracing kernel alone, on the default OpenCL device, at the
// window's 1280x720 into the window's 8-bit BGRA image format.
//
//   kernel_benchmark                      rays 1, 4 and 16 with 8x8 work-groups
//   kernel_benchmark --benchmark_filter=LocalSize   rays 4 with other work-group shapes
#include "gpu_device.hpp"
#include "gpu_library.hpp"
#include "kernel_source.hpp"
#include "opencl.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kWidth = 1280;
constexpr std::size_t kHeight = 720;

// Device, program and output image, made once for the whole run.
struct Setup {
    std::shared_ptr<raymeter::GpuDevice> device;
    cl::CommandQueue queue;
    cl::Kernel kernel;
    cl::Image2D image;
    cl::Buffer time;
    cl::Buffer rays;
    std::string error;
};

Setup& setup() {
    static Setup s = [] {
        Setup r;
        r.device = raymeter::GpuDevice::createSystemDefault();
        if (!r.device) {
            r.error = "no OpenCL device";
            return r;
        }
        auto built = r.device->newLibraryWithSource(raymeter::src);
        if (!built.library) {
            r.error = "kernel build failed: " + built.error;
            return r;
        }
        const cl::Context& ctx = r.device->clContext();
        r.queue = cl::CommandQueue(ctx, r.device->clDevice());
        r.kernel = cl::Kernel(built.library->program(), "k");
        r.image = cl::Image2D(ctx, CL_MEM_WRITE_ONLY, cl::ImageFormat(CL_BGRA, CL_UNORM_INT8),
                              kWidth, kHeight);
        r.time = cl::Buffer(ctx, CL_MEM_READ_ONLY, sizeof(float));
        r.rays = cl::Buffer(ctx, CL_MEM_READ_ONLY, sizeof(std::int64_t));
        r.kernel.setArg(0, r.image);
        r.kernel.setArg(1, r.time);
        r.kernel.setArg(2, r.rays);
        return r;
    }();
    return s;
}

// One frame at host time t with the given count; returns the seconds from enqueue to finish.
double renderFrame(Setup& s, float t, std::int64_t rays, const cl::NDRange& local) {
    s.queue.enqueueWriteBuffer(s.time, CL_TRUE, 0, sizeof t, &t);
    s.queue.enqueueWriteBuffer(s.rays, CL_TRUE, 0, sizeof rays, &rays);
    s.queue.finish();
    const auto start = std::chrono::steady_clock::now();
    s.queue.enqueueNDRangeKernel(s.kernel, cl::NullRange, cl::NDRange(kWidth, kHeight), local);
    s.queue.finish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void runFrames(benchmark::State& state, std::int64_t rays, const cl::NDRange& local) {
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // Warm-up: the first dispatch of a shape may compile it.
    renderFrame(s, 1.0f, rays, local);
    double seconds = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // A fixed walk through the animation, so that runs see the same scenes.
        const float t = 2.0f + 3.7f * float(frames % 16);
        const double dt = renderFrame(s, t, rays, local);
        state.SetIterationTime(dt);
        seconds += dt;
        ++frames;
    }
    const double samples = double(kWidth * kHeight) * double(rays) * double(frames);
    state.counters["samples_per_s"] = benchmark::Counter(seconds > 0 ? samples / seconds : 0.0);
    state.counters["rays"] = double(rays);
    state.SetLabel(s.device->name());
}

void BM_Kernel(benchmark::State& state) {
    runFrames(state, state.range(0), cl::NDRange(8, 8));
}
BENCHMARK(BM_Kernel)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// rays 4 with other work-group shapes; (0, 0) lets the runtime choose.
void BM_KernelLocalSize(benchmark::State& state) {
    const auto x = std::size_t(state.range(0));
    const auto y = std::size_t(state.range(1));
    runFrames(state, 4, x == 0 ? cl::NullRange : cl::NDRange(x, y));
}
BENCHMARK(BM_KernelLocalSize)
    ->Args({8, 8})
    ->Args({16, 16})
    ->Args({32, 8})
    ->Args({64, 1})
    ->Args({4, 4})
    ->Args({0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
