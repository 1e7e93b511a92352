// Samples per second of the path-tracing kernel alone, on the default OpenCL device, at the
// window's frame size into the window's 8-bit BGRA image format, dispatched the way every
// renderer dispatches it.
//
//   kernel_benchmark                      rays 1, 4 and 16 with the window's work-groups
//   kernel_benchmark --benchmark_filter=LocalSize   rays 4 with other work-group shapes
//   kernel_benchmark --kernel-options="-D ..."      another kernel shape than the device's own
//
// The kernel's build options and build time are printed before the runs.
#include "host/render/kernel_options.hpp"
#include "host/render/offscreen_renderer.hpp"
#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using raymeter::KernelAbi;

// --kernel-options, when given.
std::optional<std::string> gKernelOptions;

// The renderer, made once for the whole run.
struct Setup {
    std::unique_ptr<raymeter::OffscreenRenderer> renderer;
    std::string error;
};

Setup& setup() {
    static Setup s = [] {
        Setup r;
        auto device = raymeter::GpuDevice::createSystemDefault();
        if (!device) {
            r.error = "no OpenCL device";
            return r;
        }
        const std::string options =
            gKernelOptions ? *gKernelOptions : raymeter::KernelOptions::forDevice(device->info());
        auto built =
            raymeter::OffscreenRenderer::build(device, raymeter::src, KernelAbi::kEntry, options);
        if (!built.renderer) {
            r.error = "kernel build failed: " + built.error;
            return r;
        }
        std::printf("kernel options: %s\nkernel build: %.0f ms\n",
                    options.empty() ? "(none)" : options.c_str(), built.milliseconds);
        r.renderer = std::move(built.renderer);
        r.renderer->setTarget(KernelAbi::kFrameWidth, KernelAbi::kFrameHeight,
                              raymeter::PixelFormat::BGRA8Unorm);
        return r;
    }();
    return s;
}

// threads: the work-group shape; none leaves the choice to the renderer.
void runFrames(benchmark::State& state, std::int64_t rays,
               std::optional<raymeter::GridSize> threads) {
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    s.renderer->setThreadsPerGroup(threads);
    // Warm-up: the first dispatch of a shape may compile it.
    s.renderer->render(1.0f, rays);
    double seconds = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // A fixed walk through the animation, so that runs see the same scenes.
        const float t = 2.0f + 3.7f * float(frames % 16);
        const double dt = s.renderer->render(t, rays).milliseconds() / 1000.0;
        state.SetIterationTime(dt);
        seconds += dt;
        ++frames;
    }
    const double samples = double(KernelAbi::kFramePixels) * double(rays) * double(frames);
    state.counters["samples_per_s"] = benchmark::Counter(seconds > 0 ? samples / seconds : 0.0);
    state.counters["rays"] = double(rays);
    state.SetLabel(s.renderer->device().name());
}

void BM_Kernel(benchmark::State& state) {
    runFrames(state, state.range(0), std::nullopt);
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

// rays 4 with other work-group shapes.
void BM_KernelLocalSize(benchmark::State& state) {
    runFrames(state, 4,
              raymeter::GridSize{std::size_t(state.range(0)), std::size_t(state.range(1)), 1});
}
BENCHMARK(BM_KernelLocalSize)
    ->Args({8, 8})
    ->Args({16, 16})
    ->Args({32, 8})
    ->Args({64, 1})
    ->Args({4, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    // Takes --kernel-options=OPTS out of the arguments before the library reads them.
    constexpr const char* kOptions = "--kernel-options=";
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], kOptions, std::strlen(kOptions)) == 0) {
            gKernelOptions = std::string(argv[i] + std::strlen(kOptions));
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
