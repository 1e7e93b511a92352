// The host's share of a frame: main-thread CPU time per presented frame of the window's frame
// path (dispatch, read-back, hand-over to the main thread, painting into a view of the frame's
// size), with a trivial kernel so that the device is never the bottleneck. A fast GPU must not
// be held back by the host: the aim is at most 2 ms per presented frame.
//
//   QT_QPA_PLATFORM=offscreen frame_path_benchmark
#include "host/window/main_window.hpp"
#include "host/window/view_controller.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/view/render_view.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

using raymeter::KernelAbi;

// One write per texel with the renderer's argument table.
const char* const kTrivialKernel = R"(
kernel void k(write_only image2d_t o, constant float* t, constant int* rays) {
    int2 g = (int2)((int)get_global_id(0), (int)get_global_id(1));
    write_imagef(o, g, (float4)((float)(g.x & 255) / 255.0f, t[0] - floor(t[0]), (float)rays[0], 1.0f));
}
)";

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_FramePath(benchmark::State& state) {
    auto device = raymeter::GpuDevice::createSystemDefault();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    raymeter::ViewController::Dependencies dependencies =
        raymeter::ViewController::Dependencies::system();
    dependencies.deviceProvider = [device] { return device; };
    dependencies.kernelSource = kTrivialKernel;
    raymeter::MainWindow window(dependencies);
    window.show();
    raymeter::ViewController* controller = window.controller();
    raymeter::RenderView* view = controller ? controller->renderView() : nullptr;
    if (!view) {
        state.SkipWithError("the renderer could not be set up");
        return;
    }
    // The view shows the frame texel for texel.
    QApplication::processEvents();
    const QSize frame(KernelAbi::kFrameWidth, KernelAbi::kFrameHeight);
    window.resize(window.size() + frame - view->size());
    QApplication::processEvents();
    if (view->size() != frame) {
        state.SkipWithError("the view could not be given the frame's size");
        return;
    }
    view->setPreferredFramesPerSecond(int(state.range(0)));

    const int seconds = 3;
    double cpu = 0.0;
    std::uint64_t presented = 0;
    for (auto _ : state) {
        const std::uint64_t before = view->framesPresented();
        const double cpuBefore = threadCpuSeconds();
        // The event loop sleeps while it waits, as the window's does.
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += threadCpuSeconds() - cpuBefore;
        presented += view->framesPresented() - before;
    }
    view->setPaused(true);
    if (controller->queue()) {
        controller->queue()->finish();
    }
    state.counters["frames_presented"] = double(presented);
    state.counters["main_cpu_ms_per_frame"] =
        presented > 0 ? cpu * 1000.0 / double(presented) : 0.0;
    state.SetLabel(device->name());
}
BENCHMARK(BM_FramePath)->Arg(60)->Arg(240)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
