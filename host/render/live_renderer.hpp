#pragma once

#include "host/render/frame_source.hpp"
#include "host/stats/throughput_stats.hpp"
#include "platform/gpu/frame_timing.hpp"
#include "platform/view/render_view_delegate.hpp"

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

// The renderer of the live image, under the window and under `raymeter bench`: the queue, the
// kernel's pipeline and its two parameter buffers (time and ray count) on one device. As a
// render view's delegate it dispatches the kernel once per display frame into the view's
// drawable and keeps the throughput statistics of the committed frames. As a frame source it
// builds the kernel it was given (setKernel) when started, and the frames are the view's: one
// dispatch per display frame, never waited for, a tick that finds every drawable in flight
// skipped.
class LiveRenderer : public FrameSource, public RenderViewDelegate {
    Q_OBJECT

  public:
    // Reads the clock once: the animation's origin until the set-up.
    LiveRenderer(std::shared_ptr<GpuDevice> device, Now now, QObject* parent = nullptr);

    // Makes the queue and the buffers, restarts the animation clock and the statistics period,
    // and builds the kernel with `options`. A compiler failure writes "unhandled" and the log
    // to `report`, a kernel without a work-group shape for the frame "Failed to make compute
    // pipeline". Returns whether frames can be drawn (isReady()). Needs a device.
    bool setUp(const std::string& source, const std::string& options, const LineSink& report);
    // The kernel start() builds: its text, and its build options (nullopt:
    // KernelOptions::forDevice of the device).
    void setKernel(std::string source, std::optional<std::string> options);
    bool isReady() const { return queue_ && computePS_; }
    // How long the kernel's build took in the set-up (compile, entry and pipeline).
    double buildSeconds() const { return buildSeconds_; }

    // Readies a render view for this renderer's frames: a fixed drawable of the kernel's
    // frame size (KernelAbi), writable by the kernel. The caller sets the delegate.
    static void prepareView(RenderView& view);

    // Writes the seconds since startTime into the time buffer (32-bit float).
    void updateTime();
    // Writes rays into the ray-count buffer (64-bit integer).
    void updateRayCount();

    // Render view delegate: one frame into the view's current drawable.
    void draw(RenderView& view) override;
    void drawableSizeWillChange(RenderView& view, QSize size) override;

    // Frame source: the device; the set-up with the kernel of setKernel() (false without a
    // device); draw(); the queue's frames in flight ended; measured frames paced by the view's
    // ticks (the frame observer told on the runtime thread as each frame's work ends).
    std::vector<DeviceInfo> deviceInfos() const override;
    std::shared_ptr<GpuDevice> viewDevice() const override { return dev_; }
    bool start(const LineSink& report) override;
    void drawFrame(RenderView& view) override { draw(view); }
    void finishFrames() override;
    void runFrames(RenderView& view, int framesPerSecond) override;
    void pauseFrames(RenderView& view) override;
    std::int64_t framesSkipped(const RenderView& view) const override;

    // The work-group shape frames are dispatched with, as text ("8x8"). Needs isReady().
    std::string workGroupText() const;
    // Some drivers (rusticl) finish compiling a kernel only when it is first dispatched. One
    // work-group of the kernel is run and waited for before a run's clock starts, so that such
    // a compile is reported apart and never counts as a measured or warm-up frame. Needs
    // isReady(); throws Failure when that frame cannot be encoded or fails, ClError when its
    // image cannot be made.
    void firstDispatch();

    const std::shared_ptr<GpuDevice>& dev() const { return dev_; }
    const std::shared_ptr<CommandQueue>& queue() const { return queue_; }
    const std::shared_ptr<ComputePipeline>& computePS() const { return computePS_; }
    const std::shared_ptr<GpuBuffer>& rayCountBuffer() const { return rayCountBuffer_; }
    const std::shared_ptr<GpuBuffer>& timeBuffer() const { return timeBuffer_; }
    Clock::time_point startTime() const { return startTime_; }
    // frameDurations, rayCounts, fpsUpdateCount, fpsCounterStartTime and rays.
    const ThroughputStats::State& statistics() const override { return stats_; }
    // Frames committed since set-up, and the last statistics update.
    std::uint64_t committedFrames() const override { return committedFrames_; }
    const std::optional<ThroughputStats::Update>& lastUpdate() const override {
        return lastUpdate_;
    }

    // Why frames stopped: the OpenCL error of the first frame that could not be committed or
    // whose work ended in error ("clEnqueueNDRangeKernel failed: CL_OUT_OF_RESOURCES (-5)"). Set
    // once; from then on draw() draws nothing. frameFailed() is emitted from draw(): a failed
    // commit at once, work that ended in error at the next draw.
    const std::optional<std::string>& failure() const override { return failure_; }

  private:
    struct FailedWork;
    void onFrameCommitted();
    void fail(const std::string& error);

    const Now now_;
    const std::shared_ptr<GpuDevice> dev_;
    std::shared_ptr<CommandQueue> queue_;
    std::shared_ptr<ComputePipeline> computePS_;
    std::shared_ptr<GpuBuffer> rayCountBuffer_;
    std::shared_ptr<GpuBuffer> timeBuffer_;
    // Origin of the animation clock.
    Clock::time_point startTime_;
    // Statistics windows, frame counter, statistics period and the ray count.
    ThroughputStats::State stats_;
    double buildSeconds_ = 0.0;
    // The kernel start() builds.
    std::string kernelSource_;
    std::optional<std::string> kernelOptions_;
    std::uint64_t committedFrames_ = 0;
    std::optional<ThroughputStats::Update> lastUpdate_;
    // The first error of a frame's work, written on an OpenCL runtime thread.
    const std::shared_ptr<FailedWork> failedWork_;
    std::optional<std::string> failure_;
};

} // namespace raymeter
