#pragma once

#include "host/render/live_renderer.hpp"
#include "host/render/shared_live_renderer.hpp"
#include "host/stats/throughput_stats.hpp"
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

// The controller of the main window's content. Its set-up (viewDidLoad) shows the device name,
// sets up its LiveRenderer (queue, kernel, parameter buffers) and places a render view with a
// fixed drawable of the kernel's frame size (KernelAbi) over the preview area; as the render
// view's delegate it then has the renderer dispatch the kernel once per display frame and shows
// the renderer's throughput statistics in its labels.
//
// Given a SharedLiveRenderer (the window's "All Devices Together"), the controller shows that
// renderer's frames instead: no device of its own, the devices' names joined by " + " in the
// name label, one shared frame drawn and waited for per display tick (a tick that finds the
// last frame still being drawn is dropped, so the window keeps handling its events between
// frames), presented whole by the render view, and the shared renderer's statistics (the
// devices' total) in the same labels.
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
        // When set, the controller shows this renderer's frames (built and warmed up) and
        // uses no device of its own: deviceProvider is not asked.
        std::shared_ptr<SharedLiveRenderer> sharedRenderer;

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

    // State, for tests and the benchmark: the renderer's.
    LiveRenderer& renderer() { return renderer_; }
    const LiveRenderer& renderer() const { return renderer_; }
    const std::shared_ptr<GpuDevice>& dev() const { return renderer_.dev(); }
    const std::shared_ptr<CommandQueue>& queue() const { return renderer_.queue(); }
    const std::shared_ptr<ComputePipeline>& computePS() const { return renderer_.computePS(); }
    const std::shared_ptr<GpuBuffer>& rayCountBuffer() const { return renderer_.rayCountBuffer(); }
    const std::shared_ptr<GpuBuffer>& timeBuffer() const { return renderer_.timeBuffer(); }
    Clock::time_point startTime() const { return renderer_.startTime(); }
    // frameDurations, rayCounts, fpsUpdateCount, fpsCounterStartTime and rays (the shared
    // renderer's when there is one).
    const ThroughputStats::State& statistics() const {
        return shared_ ? shared_->statistics() : renderer_.statistics();
    }
    std::int64_t rays() const { return statistics().rays; }
    // Frames committed since set-up, and the last statistics update (the shared renderer's
    // when there is one).
    std::uint64_t committedFrames() const {
        return shared_ ? shared_->committedFrames() : renderer_.committedFrames();
    }
    const std::optional<ThroughputStats::Update>& lastUpdate() const {
        return shared_ ? shared_->lastUpdate() : renderer_.lastUpdate();
    }
    // The renderer of several devices whose frames this controller shows, or nullptr.
    const std::shared_ptr<SharedLiveRenderer>& sharedRenderer() const { return shared_; }
    // The name label's text for several devices: their names joined by " + ".
    static QString joinedNames(SharedLiveRenderer& renderer);
    // The render view the set-up placed in the preview view, or nullptr.
    RenderView* renderView() const;

  signals:
    // Every tenth counted frame, after the labels were set.
    void statisticsUpdated();
    // A shared frame failed; the frames have stopped. `message` names the device. Emitted from
    // inside the render view's frame: a receiver that rebuilds the window connects queued.
    void sharedRenderingFailed(const QString& message);
    // A frame failed on the device; the frames have stopped. `message` names the device and the
    // OpenCL error. Emitted from inside the render view's frame.
    void renderingFailed(const QString& message);

  private:
    struct Completed {};
    ViewController(Dependencies dependencies, QWidget* parent, Completed);
    static Dependencies completed(Dependencies dependencies);
    static Dependencies dependenciesFrom(QWidget* parent);
    // Shows the renderer's new statistics.
    void onStatisticsUpdated();
    void setUpShared();
    // The device name label and its tooltip.
    void showName(const QString& name);
    // Puts a render view for `device` (none: frames composed on the host) over the preview view,
    // with this controller as its delegate.
    void showRenderView(std::shared_ptr<GpuDevice> device);
    void drawShared(RenderView& view);

    // What the controller was given.
    const std::string kernelSource_;
    const std::optional<std::string> kernelOptions_;
    const LineSink standardOutput_;

    // Outlets.
    QPointer<QWidget> previewView_;
    QPointer<QLabel> gpuNameLabel_;
    QPointer<QLabel> fpsLabel_;
    QPointer<QLabel> rayPerSecLabel_;
    QPointer<QLabel> avRaysPerSecLabel_;
    // The device, its kernel and the statistics.
    LiveRenderer renderer_;
    // The devices' renderer in the "All Devices Together" mode, else nullptr.
    const std::shared_ptr<SharedLiveRenderer> shared_;

    bool viewLoaded_ = false;
};

} // namespace raymeter
