#pragma once

#include "host/render/frame_source.hpp"
#include "host/render/live_renderer.hpp"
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

// The controller of the main window's content. Its set-up (viewDidLoad) shows the name of the
// devices its frame source renders on, starts the source and places a render view with a fixed
// drawable of the kernel's frame size (KernelAbi) over the preview area; as the render view's
// delegate it then has the source draw a frame per display tick and shows the source's
// throughput statistics in its labels.
//
// The source is its own LiveRenderer on one device (queue, kernel, parameter buffers: the frames
// dispatched into the view's drawable), unless it is given another one (the window's "All
// Devices Together": several devices sharing each frame, drawn and waited for per tick, a tick
// that finds the last frame still being drawn dropped, the image presented whole by the view).
// How a frame is paced and shown lives in the source; the controller treats every source alike.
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
        // When set, the controller shows this source's frames (ready to be started) and uses
        // no device of its own: deviceProvider is not asked.
        std::shared_ptr<FrameSource> frameSource;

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

    // State, for tests and the benchmark: the controller's own renderer's (without a device
    // when the controller was given another frame source).
    LiveRenderer& renderer() { return renderer_; }
    const LiveRenderer& renderer() const { return renderer_; }
    const std::shared_ptr<GpuDevice>& dev() const { return renderer_.dev(); }
    const std::shared_ptr<CommandQueue>& queue() const { return renderer_.queue(); }
    const std::shared_ptr<ComputePipeline>& computePS() const { return renderer_.computePS(); }
    const std::shared_ptr<GpuBuffer>& rayCountBuffer() const { return renderer_.rayCountBuffer(); }
    const std::shared_ptr<GpuBuffer>& timeBuffer() const { return renderer_.timeBuffer(); }
    Clock::time_point startTime() const { return renderer_.startTime(); }
    // The source of the frames shown: the given one, else renderer().
    FrameSource& frameSource() const { return source_; }
    // frameDurations, rayCounts, fpsUpdateCount, fpsCounterStartTime and rays: the source's.
    const ThroughputStats::State& statistics() const { return source_.statistics(); }
    std::int64_t rays() const { return statistics().rays; }
    // Frames committed since set-up, and the last statistics update: the source's.
    std::uint64_t committedFrames() const { return source_.committedFrames(); }
    const std::optional<ThroughputStats::Update>& lastUpdate() const {
        return source_.lastUpdate();
    }
    // The name label's text: the source's devices' names joined by " + ".
    static QString joinedNames(const FrameSource& source);
    // The render view the set-up placed in the preview view, or nullptr.
    RenderView* renderView() const;

  signals:
    // Every tenth counted frame, after the labels were set.
    void statisticsUpdated();
    // A frame failed; the frames have stopped. `devices`: the name label's text; `error`: the
    // source's failure() (the OpenCL error, or a message naming the device). Emitted from
    // inside the render view's frame: a receiver that rebuilds the window connects queued.
    void renderingFailed(const QString& devices, const QString& error);

  private:
    struct Completed {};
    ViewController(Dependencies dependencies, QWidget* parent, Completed);
    static Dependencies completed(Dependencies dependencies);
    static Dependencies dependenciesFrom(QWidget* parent);
    // Shows the renderer's new statistics.
    void onStatisticsUpdated();
    // The device name label and its tooltip.
    void showName(const QString& name);
    // Puts a render view for `device` (none: frames composed on the host) over the preview view,
    // with this controller as its delegate.
    void showRenderView(std::shared_ptr<GpuDevice> device);

    // What the controller was given.
    const LineSink standardOutput_;

    // Outlets.
    QPointer<QWidget> previewView_;
    QPointer<QLabel> gpuNameLabel_;
    QPointer<QLabel> fpsLabel_;
    QPointer<QLabel> rayPerSecLabel_;
    QPointer<QLabel> avRaysPerSecLabel_;
    // The device, its kernel and the statistics.
    LiveRenderer renderer_;
    // The source given in the dependencies, kept alive while shown; else nullptr.
    const std::shared_ptr<FrameSource> given_;
    // The frames shown: *given_, else renderer_. Chosen once.
    FrameSource& source_;

    bool viewLoaded_ = false;
};

} // namespace raymeter
