#pragma once

#include "host/stats/throughput_stats.hpp"
#include "platform/gpu/frame_timing.hpp"
#include "platform/view/render_view_delegate.hpp"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace raymeter {

class CommandQueue;
class ComputePipeline;
class GpuBuffer;
class GpuDevice;
class RenderView;

// The controller of the main window's content and the one holder of host state. Its set-up
// (viewDidLoad) shows the device name, compiles the kernel and places a render view with a
// fixed drawable of the kernel's frame size (KernelAbi) over the preview area; as the render view's
// delegate it then dispatches the kernel once per display frame and keeps the throughput
// statistics.
class ViewController : public QWidget, public RenderViewDelegate {
    Q_OBJECT

  public:
    using Clock = std::chrono::steady_clock;
    using DeviceProvider = std::function<std::shared_ptr<GpuDevice>()>;
    using LineSink = std::function<void(const std::string&)>;
    using Now = std::function<Clock::time_point()>;

    // What the controller takes from outside. Empty functions mean the system's own.
    struct Dependencies {
        DeviceProvider deviceProvider; // the device; default: the system's default device
        std::string kernelSource;      // the kernel's OpenCL C text
        LineSink standardOutput;       // one line of standard output
        Now now;                       // the monotonic clock
        // The kernel's build options; nullopt: KernelOptions::forDevice of the device.
        std::optional<std::string> kernelOptions;

        // The system's device, the embedded kernel, the process's standard output, the
        // steady clock.
        static Dependencies system();
    };

    // A parent that tells the controllers built inside it what to use (the main window does).
    class DependencySource {
      public:
        virtual ~DependencySource() = default;
        virtual Dependencies controllerDependencies() const = 0;
    };

    // The initialiser the interface description uses: takes its dependencies from the parent
    // when that is a DependencySource, else the system's.
    explicit ViewController(QWidget* parent = nullptr);
    // The initialiser with injected dependencies. Both give the same start values.
    explicit ViewController(Dependencies dependencies, QWidget* parent = nullptr);
    ~ViewController() override;

    // Outlets: non-owning, they read as nullptr once their widget is gone.
    QWidget* previewView() const { return previewView_; }
    void setPreviewView(QWidget* view) { previewView_ = view; }
    QLabel* gpuNameLabel() const { return gpuNameLabel_; }
    void setGpuNameLabel(QLabel* label) { gpuNameLabel_ = label; }
    QLabel* fpsLabel() const { return fpsLabel_; }
    void setFpsLabel(QLabel* label) { fpsLabel_ = label; }
    QLabel* rayPerSecLabel() const { return rayPerSecLabel_; }
    void setRayPerSecLabel(QLabel* label) { rayPerSecLabel_ = label; }
    QLabel* avRaysPerSecLabel() const { return avRaysPerSecLabel_; }
    void setAvRaysPerSecLabel(QLabel* label) { avRaysPerSecLabel_ = label; }
    // Connects each outlet to the descendant widget with the outlet's object name
    // ("previewView", "gpuNameLabel", ...), found below the window this controller is in.
    void connectOutlets();

    // The set-up: runs once (later calls do nothing), after the outlets are connected.
    void viewDidLoad();

    // Writes the seconds since startTime into the time buffer (32-bit float).
    void updateTime();
    // Writes rays into the ray-count buffer (64-bit integer).
    void updateRayCount();

    // Render view delegate.
    void drawableSizeWillChange(RenderView& view, QSize size) override;
    void draw(RenderView& view) override;

    // State, for tests and the headless benchmark.
    const std::shared_ptr<GpuDevice>& dev() const { return dev_; }
    const std::shared_ptr<CommandQueue>& queue() const { return queue_; }
    const std::shared_ptr<ComputePipeline>& computePS() const { return computePS_; }
    const std::shared_ptr<GpuBuffer>& rayCountBuffer() const { return rayCountBuffer_; }
    const std::shared_ptr<GpuBuffer>& timeBuffer() const { return timeBuffer_; }
    Clock::time_point startTime() const { return startTime_; }
    // frameDurations, rayCounts, fpsUpdateCount, fpsCounterStartTime and rays.
    const ThroughputStats::State& statistics() const { return stats_; }
    std::int64_t rays() const { return stats_.rays; }
    // Frames committed since set-up, and the last statistics update.
    std::uint64_t committedFrames() const { return committedFrames_; }
    const std::optional<ThroughputStats::Update>& lastUpdate() const { return lastUpdate_; }
    // The render view the set-up placed in the preview view, or nullptr.
    RenderView* renderView() const;

    // Told about every committed frame once its work has ended, with the device's timing of
    // it, the samples per pixel it ran with and when it was committed. Runs on an OpenCL
    // runtime thread.
    using FrameObserver =
        std::function<void(const FrameTiming&, std::int64_t rays, Clock::time_point committed)>;
    void setFrameObserver(FrameObserver observer) { frameObserver_ = std::move(observer); }

  signals:
    // Every tenth counted frame, after the labels were set.
    void statisticsUpdated();

  private:
    struct Completed {};
    ViewController(Dependencies dependencies, QWidget* parent, Completed);
    static Dependencies completed(Dependencies dependencies);
    static Dependencies dependenciesFrom(QWidget* parent);
    // The statistics step of a committed frame.
    void onFrameCommitted();

    // What the controller was given.
    const std::string kernelSource_;
    const std::optional<std::string> kernelOptions_;
    const LineSink standardOutput_;
    const Now now_;

    // Outlets.
    QPointer<QWidget> previewView_;
    QPointer<QLabel> gpuNameLabel_;
    QPointer<QLabel> fpsLabel_;
    QPointer<QLabel> rayPerSecLabel_;
    QPointer<QLabel> avRaysPerSecLabel_;
    // GPU objects.
    const std::shared_ptr<GpuDevice> dev_;
    std::shared_ptr<CommandQueue> queue_;
    std::shared_ptr<ComputePipeline> computePS_;
    std::shared_ptr<GpuBuffer> rayCountBuffer_;
    std::shared_ptr<GpuBuffer> timeBuffer_;
    // Origin of the animation clock.
    Clock::time_point startTime_;
    // Statistics windows, frame counter, statistics period and the ray count.
    ThroughputStats::State stats_;

    bool viewLoaded_ = false;
    std::uint64_t committedFrames_ = 0;
    std::optional<ThroughputStats::Update> lastUpdate_;
    FrameObserver frameObserver_;
};

} // namespace raymeter
